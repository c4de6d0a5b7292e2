define('shell', (use) => {
  const { Channel, invoke } = use('core');

  class EventEmitter {
    #listeners = Object.create(null);

    #add(name, listener, prepend) {
      const list = this.#listeners[name] || (this.#listeners[name] = []);
      if (prepend) {
        list.unshift(listener);
      } else {
        list.push(listener);
      }
      return this;
    }

    #onceWrapper(name, listener) {
      const wrapper = (arg) => {
        this.removeListener(name, wrapper);
        listener(arg);
      };
      wrapper.listener = listener;
      return wrapper;
    }

    addListener(name, listener) {
      return this.on(name, listener);
    }

    removeListener(name, listener) {
      return this.off(name, listener);
    }

    on(name, listener) {
      return this.#add(name, listener, false);
    }

    once(name, listener) {
      return this.#add(name, this.#onceWrapper(name, listener), false);
    }

    prependListener(name, listener) {
      return this.#add(name, listener, true);
    }

    prependOnceListener(name, listener) {
      return this.#add(name, this.#onceWrapper(name, listener), true);
    }

    off(name, listener) {
      const list = this.#listeners[name];
      if (list) {
        this.#listeners[name] = list.filter((l) => l !== listener && l.listener !== listener);
      }
      return this;
    }

    removeAllListeners(name) {
      if (name === undefined) {
        this.#listeners = Object.create(null);
      } else {
        delete this.#listeners[name];
      }
      return this;
    }

    emit(name, arg) {
      const list = this.#listeners[name];
      if (!list || list.length === 0) {
        return false;
      }
      for (const listener of [...list]) {
        listener(arg);
      }
      return true;
    }

    listenerCount(name) {
      return (this.#listeners[name] || []).length;
    }
  }

  class Child {
    constructor(pid) {
      this.pid = pid;
    }

    async write(data) {
      await invoke('plugin:shell|stdin_write', { pid: this.pid, buffer: data });
    }

    async kill() {
      await invoke('plugin:shell|kill', { cmd: 'killChild', pid: this.pid });
    }
  }

  // Output in spawn's binary form: records of a stream tag, a 32-bit little-endian length and
  // the bytes, many to a message. A fetched message is an ArrayBuffer over the ipc scheme and a
  // list of byte values over the message handler; text arrives as UTF-8, already decoded from
  // the program's encoding, so a byte-order mark left in it is text.
  const STDOUT_TAG = 1;
  let utf8; // made at first use, so loading the script needs nothing beyond the language

  function text(bytes) {
    utf8 ||= new TextDecoder('utf-8', { ignoreBOM: true });
    return utf8.decode(bytes);
  }

  function byteValues(bytes) {
    const values = new Array(bytes.length);
    for (let i = 0; i < bytes.length; i++) {
      values[i] = bytes[i];
    }
    return values;
  }

  function emitRecords(message, raw, stdout, stderr) {
    const bytes = message instanceof ArrayBuffer ? new Uint8Array(message) : Uint8Array.from(message);
    const view = new DataView(bytes.buffer);
    for (let at = 0; at < bytes.length; ) {
      const length = view.getUint32(at + 1, true);
      const record = bytes.subarray(at + 5, at + 5 + length);
      const target = bytes[at] === STDOUT_TAG ? stdout : stderr;
      at += 5 + length;
      target.emit('data', raw ? byteValues(record) : text(record));
    }
  }

  class Command extends EventEmitter {
    stdout = new EventEmitter();
    stderr = new EventEmitter();

    constructor(program, args = [], options) {
      super();
      this.program = program;
      this.args = typeof args === 'string' ? [args] : args;
      this.options = options || {};
    }

    static create(program, args = [], options) {
      return new Command(program, args, options);
    }

    static sidecar(program, args = [], options) {
      return new Command(program, args, { ...options, sidecar: true });
    }

    async spawn() {
      const { program, args, options } = this;
      if (Array.isArray(args)) {
        Object.freeze(args);
      }
      const raw = options.encoding === 'raw';
      const onEvent = new Channel((event) => {
        if (event instanceof ArrayBuffer || Array.isArray(event)) {
          emitRecords(event, raw, this.stdout, this.stderr);
          return;
        }
        switch (event.event) {
          case 'Error':
            this.emit('error', event.payload);
            break;
          case 'Terminated':
            this.emit('close', event.payload);
            break;
          case 'Stdout':
            this.stdout.emit('data', event.payload);
            break;
          case 'Stderr':
            this.stderr.emit('data', event.payload);
            break;
        }
      });
      const pid = await invoke('plugin:shell|spawn', {
        program,
        args,
        options,
        onEvent,
        binaryOutput: true,
      });
      return new Child(pid);
    }

    async execute() {
      const { program, args, options } = this;
      if (Array.isArray(args)) {
        Object.freeze(args);
      }
      return invoke('plugin:shell|execute', { program, args, options });
    }
  }

  async function open(path, openWith) {
    await invoke('plugin:shell|open', { path, with: openWith });
  }

  return { Child, Command, EventEmitter, open };
});
