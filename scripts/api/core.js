define('core', () => {
  const SERIALIZE_TO_IPC_FN = '__OMBREL_TO_IPC_KEY__';

  function transformCallback(callback, once = false) {
    return window.__OMBREL_INTERNALS__.transformCallback(callback, once);
  }

  async function invoke(cmd, args = {}, options) {
    return window.__OMBREL_INTERNALS__.invoke(cmd, args, options);
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return window.__OMBREL_INTERNALS__.convertFileSrc(filePath, protocol);
  }

  function isOmbrel() {
    return !!(globalThis.isOmbrel || window.isOmbrel);
  }

  class Channel {
    #onmessage = () => {};
    #nextIndex = 0;
    #early = [];
    #endIndex = undefined;

    constructor(onmessage) {
      this.id = transformCallback((envelope) => this.#receive(envelope));
      if (onmessage) {
        this.#onmessage = onmessage;
      }
    }

    #receive(envelope) {
      const index = envelope.index;
      if ('end' in envelope) {
        if (index === this.#nextIndex) {
          this.cleanupCallback();
        } else {
          this.#endIndex = index;
        }
        return;
      }
      if (index !== this.#nextIndex) {
        this.#early[index] = envelope.message;
        return;
      }
      this.#onmessage(envelope.message);
      this.#nextIndex += 1;
      while (this.#nextIndex in this.#early) {
        const message = this.#early[this.#nextIndex];
        delete this.#early[this.#nextIndex];
        this.#onmessage(message);
        this.#nextIndex += 1;
      }
      if (this.#nextIndex === this.#endIndex) {
        this.cleanupCallback();
      }
    }

    cleanupCallback() {
      window.__OMBREL_INTERNALS__.unregisterCallback(this.id);
    }

    set onmessage(handler) {
      this.#onmessage = handler;
    }

    get onmessage() {
      return this.#onmessage;
    }

    [SERIALIZE_TO_IPC_FN]() {
      return `__CHANNEL__:${this.id}`;
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class Resource {
    #rid;

    constructor(rid) {
      this.#rid = rid;
    }

    get rid() {
      return this.#rid;
    }

    async close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }

    async unregister() {
      return invoke(`plugin:${this.plugin}|remove_listener`, {
        event: this.event,
        channelId: this.channelId,
      });
    }
  }

  async function addPluginListener(plugin, event, callback) {
    const handler = new Channel(callback);
    try {
      await invoke(`plugin:${plugin}|register_listener`, { event, handler });
    } catch {
      await invoke(`plugin:${plugin}|registerListener`, { event, handler });
    }
    return new PluginListener(plugin, event, handler.id);
  }

  async function checkPermissions(plugin) {
    return invoke(`plugin:${plugin}|check_permissions`);
  }

  async function requestPermissions(plugin) {
    return invoke(`plugin:${plugin}|request_permissions`);
  }

  return {
    Channel,
    PluginListener,
    Resource,
    SERIALIZE_TO_IPC_FN,
    addPluginListener,
    checkPermissions,
    convertFileSrc,
    invoke,
    isOmbrel,
    requestPermissions,
    transformCallback,
  };
});
