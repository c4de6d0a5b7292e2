declare namespace Ombrel.webviewWindow {
  /** A window with one web view of the same label: the window's methods, then the web view's. */
  class WebviewWindow {
    /** Creates the window and its web view unless `options.skip`. */
    constructor(
      label: string,
      options?: (Ombrel.window.WindowOptions & Partial<Ombrel.webview.WebviewOptions>) | { skip: true },
    );
    static getByLabel(label: string): Promise<WebviewWindow | null>;
    static getCurrent(): WebviewWindow;
    static getAll(): Promise<WebviewWindow[]>;
    setBackgroundColor(color: Ombrel.window.Color | null): Promise<void>;
  }
  interface WebviewWindow
    extends Omit<Ombrel.window.Window, 'setBackgroundColor'>,
      Pick<
        Ombrel.webview.Webview,
        'position' | 'size' | 'setAutoResize' | 'setZoom' | 'reparent' | 'clearAllBrowsingData'
      > {}

  function getCurrentWebviewWindow(): WebviewWindow;
  function getAllWebviewWindows(): Promise<WebviewWindow[]>;
}
