define('mocks', () => {
  const overridden = [];

  function internals() {
    if (!window.__OMBREL_INTERNALS__) {
      window.__OMBREL_INTERNALS__ = {};
    }
    return window.__OMBREL_INTERNALS__;
  }

  // Properties the bridge installed are fixed; mocks only stand in where there is no bridge.
  function override(object, name, value) {
    const existing = Object.getOwnPropertyDescriptor(object, name);
    if (existing && !existing.configurable) {
      throw new Error(`${name} is provided by the bridge and cannot be mocked`);
    }
    Object.defineProperty(object, name, { value, writable: true, configurable: true });
    overridden.push([object, name]);
  }

  function mockEvents(callbacks) {
    const listeners = new Map();
    override(window, '__OMBREL_EVENT_PLUGIN_INTERNALS__', {
      unregisterListener(event, id) {
        const list = listeners.get(event) || [];
        const entry = list.find((listener) => listener.id === id);
        if (entry) {
          callbacks.delete(entry.handler);
        }
      },
    });
    let nextId = 0;
    return (cmd, args) => {
      switch (cmd) {
        case 'plugin:event|listen': {
          const id = nextId++;
          listeners.set(args.event, [...(listeners.get(args.event) || []), { id, handler: args.handler }]);
          return id;
        }
        case 'plugin:event|unlisten':
          listeners.set(
            args.event,
            (listeners.get(args.event) || []).filter((listener) => listener.id !== args.eventId),
          );
          return null;
        case 'plugin:event|emit':
        case 'plugin:event|emit_to':
          for (const { id, handler } of listeners.get(args.event) || []) {
            const callback = callbacks.get(handler);
            if (callback) {
              callback({ event: args.event, id, payload: args.payload });
            }
          }
          return null;
        default:
          return undefined;
      }
    };
  }

  function mockIPC(cb, options = {}) {
    const target = internals();
    const callbacks = new Map();
    override(target, 'transformCallback', (callback, once = false) => {
      const id = window.crypto.getRandomValues(new Uint32Array(1))[0];
      callbacks.set(id, (data) => {
        if (once) {
          callbacks.delete(id);
        }
        return callback && callback(data);
      });
      return id;
    });
    override(target, 'unregisterCallback', (id) => callbacks.delete(id));
    override(target, 'runCallback', (id, data) => {
      const callback = callbacks.get(id);
      if (callback) {
        callback(data);
      } else {
        console.warn(`[OMBREL] Couldn't find callback id ${id}.`);
      }
    });
    override(target, 'callbacks', callbacks);
    const events = options.shouldMockEvents ? mockEvents(callbacks) : null;
    override(target, 'invoke', async (cmd, args, invokeOptions) => {
      if (events && cmd.startsWith('plugin:event|')) {
        return events(cmd, args);
      }
      return cb(cmd, args, invokeOptions);
    });
  }

  function mockWindows(current, ..._additionalWindows) {
    override(internals(), 'metadata', {
      currentWindow: { label: current },
      currentWebview: { windowLabel: current, label: current },
    });
  }

  function mockConvertFileSrc(osName) {
    override(internals(), 'convertFileSrc', (filePath, protocol = 'asset') => {
      const path = encodeURIComponent(filePath);
      return osName === 'windows' || osName === 'android'
        ? `http://${protocol}.localhost/${path}`
        : `${protocol}://localhost/${path}`;
    });
  }

  function clearMocks() {
    for (const [object, name] of overridden.splice(0)) {
      delete object[name];
    }
  }

  return { clearMocks, mockConvertFileSrc, mockIPC, mockWindows };
});
