declare namespace Ombrel.webview {
  /** A web view's definition: where it sits in its window and what it loads. */
  interface WebviewOptions {
    url?: string;
    x: number;
    y: number;
    width: number;
    height: number;
    transparent?: boolean;
    focus?: boolean;
    dragDropEnabled?: boolean;
    acceptFirstMouse?: boolean;
    userAgent?: string;
    incognito?: boolean;
    proxyUrl?: string;
    zoomHotkeysEnabled?: boolean;
    useHttpsScheme?: boolean;
    devtools?: boolean;
    backgroundColor?: Ombrel.window.Color;
    backgroundThrottling?: 'disabled' | 'suspend' | 'throttle';
    javascriptDisabled?: boolean;
    dataDirectory?: string;
    dataStoreIdentifier?: number[];
  }

  class Webview {
    /** Creates the web view in `window` unless `options.skip`. */
    constructor(window: Ombrel.window.Window, label: string, options?: WebviewOptions | { skip: true });
    window: Ombrel.window.Window;
    label: string;
    listeners: Record<string, Array<Ombrel.event.EventCallback<unknown>>>;
    static getByLabel(label: string): Promise<Webview | null>;
    static getCurrent(): Webview;
    static getAll(): Promise<Webview[]>;

    listen<T>(event: Ombrel.event.EventName, handler: Ombrel.event.EventCallback<T>): Promise<Ombrel.event.UnlistenFn>;
    once<T>(event: Ombrel.event.EventName, handler: Ombrel.event.EventCallback<T>): Promise<Ombrel.event.UnlistenFn>;
    emit(event: string, payload?: unknown): Promise<void>;
    emitTo(target: string | Ombrel.event.EventTarget, event: string, payload?: unknown): Promise<void>;
    onDragDropEvent(handler: Ombrel.event.EventCallback<Ombrel.window.DragDropEvent>): Promise<Ombrel.event.UnlistenFn>;

    position(): Promise<Ombrel.dpi.PhysicalPosition>;
    size(): Promise<Ombrel.dpi.PhysicalSize>;
    close(): Promise<void>;
    show(): Promise<void>;
    hide(): Promise<void>;
    setFocus(): Promise<void>;
    setSize(size: Ombrel.dpi.AnySize): Promise<void>;
    setPosition(position: Ombrel.dpi.AnyPosition): Promise<void>;
    setAutoResize(autoResize: boolean): Promise<void>;
    setZoom(scaleFactor: number): Promise<void>;
    setBackgroundColor(color: Ombrel.window.Color | null): Promise<void>;
    reparent(window: Ombrel.window.Window | Ombrel.webviewWindow.WebviewWindow | string): Promise<void>;
    /** Clears the website data of every web view: they share one store. */
    clearAllBrowsingData(): Promise<void>;
  }

  function getCurrentWebview(): Webview;
  function getAllWebviews(): Promise<Webview[]>;
}
