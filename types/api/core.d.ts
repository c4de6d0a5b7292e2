declare namespace Ombrel.core {
  /** Name of the method by which an object gives its IPC form. */
  const SERIALIZE_TO_IPC_FN: '__OMBREL_TO_IPC_KEY__';

  /** `window.__OMBREL_INTERNALS__.invoke`. */
  function invoke<T = unknown>(
    cmd: string,
    args?: InvokeArgs,
    options?: Ombrel.InvokeOptions,
  ): Promise<T>;
  /** A JSON object, a byte payload, or anything with an IPC form. */
  type InvokeArgs = Record<string, unknown> | number[] | ArrayBuffer | Uint8Array;

  function transformCallback<T = unknown>(callback?: (response: T) => void, once?: boolean): number;
  function convertFileSrc(filePath: string, protocol?: string): string;
  function isOmbrel(): boolean;

  /**
   * A stream of messages from one native command, delivered in the order they were sent. Passed
   * as an argument it travels as `__CHANNEL__:<id>`.
   */
  class Channel<T = unknown> {
    constructor(onmessage?: (response: T) => void);
    readonly id: number;
    get onmessage(): (response: T) => void;
    set onmessage(handler: (response: T) => void);
    /** Stops delivery: later messages only warn. */
    cleanupCallback(): void;
    toJSON(): string;
  }

  /** A native object held for the page by its resource id. */
  class Resource {
    constructor(rid: number);
    get rid(): number;
    /** Releases the native object; a second close fails with the invalid-id error. */
    close(): Promise<void>;
  }

  class PluginListener {
    constructor(plugin: string, event: string, channelId: number);
    plugin: string;
    event: string;
    channelId: number;
    unregister(): Promise<void>;
  }

  /** Plugin listeners: no plugin of this program serves them (the call fails as not found). */
  function addPluginListener<T>(
    plugin: string,
    event: string,
    callback: (payload: T) => void,
  ): Promise<PluginListener>;

  type PermissionState = 'granted' | 'denied' | 'prompt' | 'prompt-with-rationale';
  /** No plugin of this program serves them (the call fails as not found). */
  function checkPermissions<T = Record<string, PermissionState>>(plugin: string): Promise<T>;
  function requestPermissions<T = Record<string, PermissionState>>(plugin: string): Promise<T>;
}
