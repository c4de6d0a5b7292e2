define('updater', (use) => {
  const { Channel, Resource, invoke } = use('core');

  // Any form the Headers constructor takes becomes [name, value] pairs with lower-case names.
  function withHeaderPairs(options) {
    const args = { ...options };
    if (args.headers) {
      args.headers = Array.from(new Headers(args.headers));
    }
    return args;
  }

  class Update extends Resource {
    constructor(metadata) {
      super(metadata.rid);
      this.available = true;
      this.currentVersion = metadata.currentVersion;
      this.version = metadata.version;
      this.date = metadata.date;
      this.body = metadata.body;
      this.rawJson = metadata.rawJson;
      this.downloadedBytes = undefined;
    }

    async download(onEvent, options) {
      const channel = new Channel(onEvent);
      const rid = await invoke('plugin:updater|download', {
        ...withHeaderPairs(options),
        onEvent: channel,
        rid: this.rid,
      });
      const previous = this.downloadedBytes;
      this.downloadedBytes = new Resource(rid);
      if (previous) {
        await previous.close().catch(() => {});
      }
    }

    async install() {
      if (!this.downloadedBytes) {
        throw new Error('Update.install called before Update.download');
      }
      await invoke('plugin:updater|install', {
        updateRid: this.rid,
        bytesRid: this.downloadedBytes.rid,
      });
      this.downloadedBytes = undefined;
    }

    async downloadAndInstall(onEvent, options) {
      const channel = new Channel(onEvent);
      await invoke('plugin:updater|download_and_install', {
        ...withHeaderPairs(options),
        onEvent: channel,
        rid: this.rid,
      });
    }

    async close() {
      if (this.downloadedBytes) {
        await this.downloadedBytes.close();
        this.downloadedBytes = undefined;
      }
      await super.close();
    }
  }

  async function check(options) {
    const metadata = await invoke('plugin:updater|check', withHeaderPairs(options));
    return metadata ? new Update(metadata) : null;
  }

  return { Update, check };
});
