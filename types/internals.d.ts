declare namespace Ombrel {
  /** Options of one call; `headers` are sent with the scheme transport's request. */
  interface InvokeOptions {
    headers?: HeadersInit;
  }

  /** What one call carries to the router (`ipc`) and the transport (`postMessage`). */
  interface IpcMessage {
    cmd: string;
    callback: number;
    error: number;
    payload: unknown;
    options?: InvokeOptions & { customProtocolIpcBlocked?: boolean };
  }

  /** Labels of the window and web view that host the page. */
  interface Metadata {
    currentWindow: { label: string };
    currentWebview: { label: string };
  }

  /**
   * `window.__OMBREL_INTERNALS__`. Every property is fixed: a page cannot replace it. Pages use
   * `invoke`, `transformCallback`, `convertFileSrc` and `metadata`; the rest serves the bridge
   * itself.
   */
  interface Internals {
    /**
     * Calls a native command, `plugin:<plugin>|<command>`. Resolves with its JSON result (a text
     * for text/plain replies, an ArrayBuffer for binary ones); rejects with its error, usually a
     * text (docs/pages.md lists them).
     */
    invoke<T = unknown>(cmd: string, payload?: unknown, options?: InvokeOptions): Promise<T>;
    /** Registers a callback the native side may call by id; `once` removes it after one call. */
    transformCallback<T = unknown>(callback?: (response: T) => void, once?: boolean): number;
    unregisterCallback(id: number): void;
    /** Runs a registered callback; an unknown id only warns. */
    runCallback(id: number, data: unknown): void;
    /** `<protocol>://localhost/<encoded path>`. */
    convertFileSrc(filePath: string, protocol?: string): string;
    /** The IPC router: hands a message to the transport. */
    ipc(message: IpcMessage): void;
    /** The transport: the ipc scheme, or the message handler once the scheme failed. */
    postMessage(message: IpcMessage): void;
    readonly metadata: Metadata;
    readonly plugins: { readonly path: { readonly sep: string; readonly delimiter: string } };
    readonly callbacks: Map<number, (data: unknown) => unknown>;
    readonly __OMBREL_PATTERN__: { readonly pattern: 'brownfield' };
  }
}
