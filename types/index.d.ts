// Declarations of what the Varnek desktop program gives its pages: the global API
// (`window.__OMBREL__`, one namespace per file under api/ and plugins/), the bridge internals
// (`window.__OMBREL_INTERNALS__`) and the few globals the bridge adds. Point a TypeScript project
// at this file (or copy the folder). What a page may call, and what it gets back, is in
// docs/pages.md.

/// <reference path="internals.d.ts" />
/// <reference path="api/core.d.ts" />
/// <reference path="api/app.d.ts" />
/// <reference path="api/dpi.d.ts" />
/// <reference path="api/event.d.ts" />
/// <reference path="api/image.d.ts" />
/// <reference path="api/menu.d.ts" />
/// <reference path="api/mocks.d.ts" />
/// <reference path="api/path.d.ts" />
/// <reference path="api/tray.d.ts" />
/// <reference path="api/webview.d.ts" />
/// <reference path="api/webviewWindow.d.ts" />
/// <reference path="api/window.d.ts" />
/// <reference path="plugins/shell.d.ts" />
/// <reference path="plugins/updater.d.ts" />

declare namespace Ombrel {
  /** `window.__OMBREL__`: every namespace is frozen. */
  interface Global {
    readonly app: typeof app;
    readonly core: typeof core;
    readonly dpi: typeof dpi;
    readonly event: typeof event;
    readonly image: typeof image;
    readonly menu: typeof menu;
    readonly mocks: typeof mocks;
    readonly path: typeof path;
    readonly tray: typeof tray;
    readonly webview: typeof webview;
    readonly webviewWindow: typeof webviewWindow;
    readonly window: typeof window;
    readonly shell: typeof shell;
    readonly updater: typeof updater;
  }
}

interface Window {
  /** True in every page of the program. */
  readonly isOmbrel: true;
  readonly __OMBREL__: Ombrel.Global;
  readonly __OMBREL_INTERNALS__: Ombrel.Internals;
  /** The shell plugin's namespace, also `__OMBREL__.shell`. */
  __OMBREL_PLUGIN_SHELL__: typeof Ombrel.shell;
  /** The updater plugin's namespace, also `__OMBREL__.updater`. */
  __OMBREL_PLUGIN_UPDATER__: typeof Ombrel.updater;
  /** The native side's end of event listeners; `event.listen` and `unlisten` use it. */
  readonly __OMBREL_EVENT_PLUGIN_INTERNALS__: {
    unregisterListener(event: string, eventId: number): void;
  };
  /** Called by native emit scripts. Not for pages. */
  readonly __internal_unstable_listeners_function_id__: (
    eventData: Ombrel.event.Event<unknown>,
    ids: number[],
  ) => void;
  /** The message-handler transport's page end: one JSON text per call. */
  readonly ipc: { readonly postMessage: (message: string) => void };
}
