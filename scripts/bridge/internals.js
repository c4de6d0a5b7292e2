(function () {
  const osName = __TEMPLATE_os_name__;
  const protocolScheme = __TEMPLATE_protocol_scheme__;
  const internals = window.__OMBREL_INTERNALS__;
  const callbacks = new Map();

  function define(name, value) {
    Object.defineProperty(internals, name, { value });
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return osName === 'windows' || osName === 'android'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`;
  }

  function registerCallback(callback, once) {
    // An id still in use would replace that callback, whose reply then never arrives.
    let id;
    do {
      id = window.crypto.getRandomValues(new Uint32Array(1))[0];
    } while (callbacks.has(id));
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[OMBREL] Couldn't find callback id ${id}. This can happen when the page was reloaded while the native side was running an asynchronous operation.`,
      );
    }
  }

  const pending = [];
  let waiting = false;

  function whenRouterReady(action) {
    if ('ipc' in internals) {
      action();
      return;
    }
    pending.push(action);
    if (waiting) {
      return;
    }
    waiting = true;
    const timer = setInterval(() => {
      if ('ipc' in internals) {
        clearInterval(timer);
        waiting = false;
        for (const queued of pending.splice(0)) {
          queued();
        }
      }
    }, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = registerCallback((response) => {
        resolve(response);
        unregisterCallback(error);
      }, true);
      const error = registerCallback((e) => {
        reject(e);
        unregisterCallback(callback);
      }, true);
      whenRouterReady(() => internals.ipc({ cmd, callback, error, payload, options }));
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', registerCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
