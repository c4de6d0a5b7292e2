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
      const onEvent = new Channel((event) => {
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
      const pid = await invoke('plugin:shell|spawn', { program, args, options, onEvent });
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
