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

  // One array for every draw: each id is read out of it at once.
  const drawn = new Uint32Array(1);

  function drawId() {
    // An id still in use would replace that callback, whose reply then never arrives.
    let id;
    do {
      id = window.crypto.getRandomValues(drawn)[0];
    } while (callbacks.has(id));
    return id;
  }

  function registerCallback(callback, once) {
    const id = drawId();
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

  // Messages sent before the router exists, in order.
  const pending = [];
  let waiting = false;

  function queue(message) {
    pending.push(message);
    if (waiting) {
      return;
    }
    waiting = true;
    const timer = setInterval(() => {
      if ('ipc' in internals) {
        clearInterval(timer);
        waiting = false;
        for (const queued of pending.splice(0)) {
          internals.ipc(queued);
        }
      }
    }, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      // Each one-shot callback removes its own id, settles, then removes its pair's.
      const callback = drawId();
      callbacks.set(callback, (response) => {
        callbacks.delete(callback);
        resolve(response);
        callbacks.delete(error);
      });
      const error = drawId();
      callbacks.set(error, (e) => {
        callbacks.delete(error);
        reject(e);
        callbacks.delete(callback);
      });
      const message = { cmd, callback, error, payload, options };
      if ('ipc' in internals) {
        internals.ipc(message);
      } else {
        queue(message);
      }
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', registerCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
