declare namespace Ombrel.updater {
  interface CheckOptions {
    /** Any form `Headers` takes; names are sent in lower case. */
    headers?: HeadersInit;
    /** Milliseconds. */
    timeout?: number;
    proxy?: string;
    target?: string;
    allowDowngrades?: boolean;
  }

  interface DownloadOptions {
    headers?: HeadersInit;
    timeout?: number;
  }

  type DownloadEvent =
    | { event: 'Started'; data: { contentLength: number | null } }
    | { event: 'Progress'; data: { chunkLength: number } }
    | { event: 'Finished' };

  interface UpdateMetadata {
    rid: number;
    currentVersion: string;
    version: string;
    date: string | null;
    body: string | null;
    rawJson: Record<string, unknown>;
  }

  /** An update on offer, held natively until closed. */
  class Update extends Ombrel.core.Resource {
    constructor(metadata: UpdateMetadata);
    available: true;
    currentVersion: string;
    version: string;
    /** RFC 3339. */
    date: string | null;
    body: string | null;
    rawJson: Record<string, unknown>;
    downloadedBytes: Ombrel.core.Resource | undefined;
    download(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void>;
    /** Throws "Update.install called before Update.download" without a download. */
    install(): Promise<void>;
    downloadAndInstall(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void>;
    close(): Promise<void>;
  }

  /** Resolves with null when no newer version is offered. */
  function check(options?: CheckOptions): Promise<Update | null>;
}
