declare namespace Ombrel.event {
  /** Events the program emits by itself. */
  enum OmbrelEvent {
    WINDOW_RESIZED = 'ombrel://resize',
    WINDOW_MOVED = 'ombrel://move',
    WINDOW_CLOSE_REQUESTED = 'ombrel://close-requested',
    WINDOW_DESTROYED = 'ombrel://destroyed',
    WINDOW_FOCUS = 'ombrel://focus',
    WINDOW_BLUR = 'ombrel://blur',
    WINDOW_SCALE_FACTOR_CHANGED = 'ombrel://scale-change',
    WINDOW_THEME_CHANGED = 'ombrel://theme-changed',
    WINDOW_CREATED = 'ombrel://window-created',
    WEBVIEW_CREATED = 'ombrel://webview-created',
    DRAG_ENTER = 'ombrel://drag-enter',
    DRAG_OVER = 'ombrel://drag-over',
    DRAG_DROP = 'ombrel://drag-drop',
    DRAG_LEAVE = 'ombrel://drag-leave',
  }

  type EventName = `${OmbrelEvent}` | (string & Record<never, never>);

  interface Event<T> {
    event: EventName;
    /** The listener's id. */
    id: number;
    payload: T;
  }

  type EventCallback<T> = (event: Event<T>) => void;
  type UnlistenFn = () => void;

  type EventTarget =
    | { kind: 'Any' }
    | { kind: 'AnyLabel'; label: string }
    | { kind: 'App' }
    | { kind: 'Window'; label: string }
    | { kind: 'Webview'; label: string }
    | { kind: 'WebviewWindow'; label: string };

  interface Options {
    /** A label means any window or web view of that label. Absent: every target. */
    target?: string | EventTarget;
  }

  function listen<T>(event: EventName, handler: EventCallback<T>, options?: Options): Promise<UnlistenFn>;
  function once<T>(event: EventName, handler: EventCallback<T>, options?: Options): Promise<UnlistenFn>;
  function emit(event: string, payload?: unknown): Promise<void>;
  function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void>;
}
