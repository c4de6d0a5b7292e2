declare namespace Ombrel.window {
  type Theme = 'light' | 'dark';
  type TitleBarStyle = 'visible' | 'transparent' | 'overlay';
  type CursorIcon =
    | 'default' | 'crosshair' | 'hand' | 'arrow' | 'move' | 'text' | 'wait' | 'help' | 'progress'
    | 'notAllowed' | 'contextMenu' | 'cell' | 'verticalText' | 'alias' | 'copy' | 'noDrop'
    | 'grab' | 'grabbing' | 'allScroll' | 'zoomIn' | 'zoomOut' | 'eResize' | 'nResize'
    | 'neResize' | 'nwResize' | 'sResize' | 'seResize' | 'swResize' | 'wResize' | 'ewResize'
    | 'nsResize' | 'neswResize' | 'nwseResize' | 'colResize' | 'rowResize';
  type ResizeDirection =
    | 'East' | 'North' | 'NorthEast' | 'NorthWest' | 'South' | 'SouthEast' | 'SouthWest' | 'West';
  /** A hex text (3, 6 or 8 digits, "#" optional), [r, g, b(, a)] or { red, green, blue, alpha? }. */
  type Color =
    | string
    | [number, number, number]
    | [number, number, number, number]
    | { red: number; green: number; blue: number; alpha?: number };
  /** A length with its unit: a number is logical. */
  type PixelUnit = number | { Logical: number } | { Physical: number };

  enum UserAttentionType {
    Critical = 1,
    Informational = 2,
  }

  enum ProgressBarStatus {
    None = 'none',
    Normal = 'normal',
    Indeterminate = 'indeterminate',
    Paused = 'paused',
    Error = 'error',
  }

  enum EffectState {
    FollowsWindowActiveState = 'followsWindowActiveState',
    Active = 'active',
    Inactive = 'inactive',
  }

  enum Effect {
    AppearanceBased = 'appearanceBased', Light = 'light', Dark = 'dark',
    MediumLight = 'mediumLight', UltraDark = 'ultraDark', Titlebar = 'titlebar',
    Selection = 'selection', Menu = 'menu', Popover = 'popover', Sidebar = 'sidebar',
    HeaderView = 'headerView', Sheet = 'sheet', WindowBackground = 'windowBackground',
    HudWindow = 'hudWindow', FullScreenUI = 'fullScreenUI', Tooltip = 'tooltip',
    ContentBackground = 'contentBackground', UnderWindowBackground = 'underWindowBackground',
    UnderPageBackground = 'underPageBackground', Mica = 'mica', MicaDark = 'micaDark',
    MicaLight = 'micaLight', Tabbed = 'tabbed', TabbedDark = 'tabbedDark',
    TabbedLight = 'tabbedLight', Blur = 'blur', Acrylic = 'acrylic',
  }

  /** Recorded only on Linux: no effect is drawn. */
  interface Effects {
    effects: Effect[];
    state?: EffectState;
    radius?: number;
    color?: Color;
  }

  interface ProgressBarState {
    status?: ProgressBarStatus;
    progress?: number;
  }

  interface SizeConstraints {
    minWidth?: PixelUnit | null;
    minHeight?: PixelUnit | null;
    maxWidth?: PixelUnit | null;
    maxHeight?: PixelUnit | null;
  }

  interface Monitor {
    name: string | null;
    scaleFactor: number;
    position: Ombrel.dpi.PhysicalPosition;
    size: Ombrel.dpi.PhysicalSize;
    workArea: { position: Ombrel.dpi.PhysicalPosition; size: Ombrel.dpi.PhysicalSize };
  }

  interface ScaleFactorChanged {
    scaleFactor: number;
    size: Ombrel.dpi.PhysicalSize;
  }

  type DragDropEvent =
    | { type: 'enter'; paths: string[]; position: Ombrel.dpi.PhysicalPosition }
    | { type: 'over'; position: Ombrel.dpi.PhysicalPosition }
    | { type: 'drop'; paths: string[]; position: Ombrel.dpi.PhysicalPosition }
    | { type: 'leave' };

  /** A window definition, as the build-time context writes one. */
  interface WindowOptions {
    url?: string;
    userAgent?: string;
    dragDropEnabled?: boolean;
    center?: boolean;
    x?: number;
    y?: number;
    width?: number;
    height?: number;
    minWidth?: number;
    minHeight?: number;
    maxWidth?: number;
    maxHeight?: number;
    preventOverflow?: boolean | { width: number; height: number };
    resizable?: boolean;
    maximizable?: boolean;
    minimizable?: boolean;
    closable?: boolean;
    title?: string;
    fullscreen?: boolean;
    focus?: boolean;
    focusable?: boolean;
    transparent?: boolean;
    maximized?: boolean;
    visible?: boolean;
    decorations?: boolean;
    alwaysOnBottom?: boolean;
    alwaysOnTop?: boolean;
    visibleOnAllWorkspaces?: boolean;
    contentProtected?: boolean;
    skipTaskbar?: boolean;
    windowClassname?: string;
    theme?: Theme;
    titleBarStyle?: TitleBarStyle;
    trafficLightPosition?: Ombrel.dpi.AnyPosition;
    hiddenTitle?: boolean;
    acceptFirstMouse?: boolean;
    tabbingIdentifier?: string;
    additionalBrowserArgs?: string;
    shadow?: boolean;
    windowEffects?: Effects;
    incognito?: boolean;
    /** A window or its label. */
    parent?: string | Window | { label: string };
    proxyUrl?: string;
    zoomHotkeysEnabled?: boolean;
    browserExtensionsEnabled?: boolean;
    useHttpsScheme?: boolean;
    devtools?: boolean;
    backgroundColor?: Color;
    backgroundThrottling?: 'disabled' | 'suspend' | 'throttle';
    javascriptDisabled?: boolean;
    allowLinkPreview?: boolean;
    disableInputAccessoryView?: boolean;
    dataDirectory?: string;
    dataStoreIdentifier?: number[];
    scrollBarStyle?: 'default' | 'fluentOverlay';
  }

  /** Events of a window's (or web view's) own creation, delivered on the page only. */
  type LocalEvent = 'ombrel://created' | 'ombrel://error';

  class CloseRequestedEvent {
    constructor(event: Ombrel.event.Event<unknown>);
    event: Ombrel.event.EventName;
    id: number;
    preventDefault(): void;
    isPreventDefault(): boolean;
  }

  class Window {
    /** Creates the window (without a web view) unless `options.skip`. */
    constructor(label: string, options?: WindowOptions & { skip?: boolean });
    label: string;
    listeners: Record<string, Array<Ombrel.event.EventCallback<unknown>>>;
    static getByLabel(label: string): Promise<Window | null>;
    static getCurrent(): Window;
    static getAll(): Promise<Window[]>;
    static getFocusedWindow(): Promise<Window | null>;

    listen<T>(event: Ombrel.event.EventName, handler: Ombrel.event.EventCallback<T>): Promise<Ombrel.event.UnlistenFn>;
    once<T>(event: Ombrel.event.EventName, handler: Ombrel.event.EventCallback<T>): Promise<Ombrel.event.UnlistenFn>;
    emit(event: string, payload?: unknown): Promise<void>;
    emitTo(target: string | Ombrel.event.EventTarget, event: string, payload?: unknown): Promise<void>;

    scaleFactor(): Promise<number>;
    innerPosition(): Promise<Ombrel.dpi.PhysicalPosition>;
    outerPosition(): Promise<Ombrel.dpi.PhysicalPosition>;
    innerSize(): Promise<Ombrel.dpi.PhysicalSize>;
    outerSize(): Promise<Ombrel.dpi.PhysicalSize>;
    isFullscreen(): Promise<boolean>;
    isMinimized(): Promise<boolean>;
    isMaximized(): Promise<boolean>;
    isFocused(): Promise<boolean>;
    isDecorated(): Promise<boolean>;
    isResizable(): Promise<boolean>;
    isMaximizable(): Promise<boolean>;
    isMinimizable(): Promise<boolean>;
    isClosable(): Promise<boolean>;
    isVisible(): Promise<boolean>;
    isEnabled(): Promise<boolean>;
    isAlwaysOnTop(): Promise<boolean>;
    title(): Promise<string>;
    theme(): Promise<Theme | null>;

    center(): Promise<void>;
    requestUserAttention(type?: UserAttentionType | null): Promise<void>;
    setResizable(resizable: boolean): Promise<void>;
    setEnabled(enabled: boolean): Promise<void>;
    setMaximizable(maximizable: boolean): Promise<void>;
    setMinimizable(minimizable: boolean): Promise<void>;
    setClosable(closable: boolean): Promise<void>;
    setTitle(title: string): Promise<void>;
    maximize(): Promise<void>;
    unmaximize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    minimize(): Promise<void>;
    unminimize(): Promise<void>;
    show(): Promise<void>;
    hide(): Promise<void>;
    /** Asks to close: raises the close-requested event, which a listener may prevent. */
    close(): Promise<void>;
    /** Closes at once, without the close-requested event. */
    destroy(): Promise<void>;
    setDecorations(decorations: boolean): Promise<void>;
    /** Recorded only on Linux. */
    setShadow(enable: boolean): Promise<void>;
    /** Recorded only on Linux. */
    setEffects(effects: Effects): Promise<void>;
    clearEffects(): Promise<void>;
    setAlwaysOnTop(alwaysOnTop: boolean): Promise<void>;
    setAlwaysOnBottom(alwaysOnBottom: boolean): Promise<void>;
    /** Recorded only on Linux: the content is not protected from capture. */
    setContentProtected(protect: boolean): Promise<void>;
    setSize(size: Ombrel.dpi.AnySize): Promise<void>;
    setMinSize(size: Ombrel.dpi.AnySize | null | undefined): Promise<void>;
    setMaxSize(size: Ombrel.dpi.AnySize | null | undefined): Promise<void>;
    setSizeConstraints(constraints: SizeConstraints | null | undefined): Promise<void>;
    setPosition(position: Ombrel.dpi.AnyPosition): Promise<void>;
    setFullscreen(fullscreen: boolean): Promise<void>;
    setSimpleFullscreen(fullscreen: boolean): Promise<void>;
    setFocus(): Promise<void>;
    setFocusable(focusable: boolean): Promise<void>;
    setIcon(icon: Ombrel.image.ImageLike): Promise<void>;
    /** Not served on this platform: rejects as a command that is not found. */
    setOverlayIcon(icon?: Ombrel.image.ImageLike): Promise<void>;
    setSkipTaskbar(skip: boolean): Promise<void>;
    setCursorGrab(grab: boolean): Promise<void>;
    setCursorVisible(visible: boolean): Promise<void>;
    setCursorIcon(icon: CursorIcon): Promise<void>;
    setBackgroundColor(color: Color | null): Promise<void>;
    setCursorPosition(position: Ombrel.dpi.AnyPosition): Promise<void>;
    setIgnoreCursorEvents(ignore: boolean): Promise<void>;
    startDragging(): Promise<void>;
    startResizeDragging(direction: ResizeDirection): Promise<void>;
    setBadgeCount(count?: number | null): Promise<void>;
    setBadgeLabel(label?: string | null): Promise<void>;
    setProgressBar(state: ProgressBarState): Promise<void>;
    setVisibleOnAllWorkspaces(visible: boolean): Promise<void>;
    setTitleBarStyle(style: TitleBarStyle): Promise<void>;
    /** null follows the application's theme. */
    setTheme(theme?: Theme | null): Promise<void>;

    onResized(handler: Ombrel.event.EventCallback<Ombrel.dpi.PhysicalSize>): Promise<Ombrel.event.UnlistenFn>;
    onMoved(handler: Ombrel.event.EventCallback<Ombrel.dpi.PhysicalPosition>): Promise<Ombrel.event.UnlistenFn>;
    onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<Ombrel.event.UnlistenFn>;
    onFocusChanged(handler: Ombrel.event.EventCallback<boolean>): Promise<Ombrel.event.UnlistenFn>;
    onScaleChanged(handler: Ombrel.event.EventCallback<ScaleFactorChanged>): Promise<Ombrel.event.UnlistenFn>;
    onThemeChanged(handler: Ombrel.event.EventCallback<Theme>): Promise<Ombrel.event.UnlistenFn>;
    onDragDropEvent(handler: Ombrel.event.EventCallback<DragDropEvent>): Promise<Ombrel.event.UnlistenFn>;
  }

  function getCurrentWindow(): Window;
  function getAllWindows(): Promise<Window[]>;
  function currentMonitor(): Promise<Monitor | null>;
  function primaryMonitor(): Promise<Monitor | null>;
  function monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
  function availableMonitors(): Promise<Monitor[]>;
  function cursorPosition(): Promise<Ombrel.dpi.PhysicalPosition>;
}
