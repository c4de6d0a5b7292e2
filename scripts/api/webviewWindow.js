define('webviewWindow', (use) => {
  const { invoke } = use('core');
  const { Window } = use('window');
  const { Webview, getAllWebviews } = use('webview');

  class WebviewWindow {
    constructor(label, options = {}) {
      this.label = label;
      this.listeners = Object.create(null);
      if (!options.skip) {
        const parent = typeof options.parent === 'string' ? options.parent : options.parent && options.parent.label;
        invoke('plugin:webview|create_webview_window', { options: { ...options, parent, label } })
          .then(() => this.emit('ombrel://created'))
          .catch((e) => this.emit('ombrel://error', e));
      }
    }

    static async getByLabel(label) {
      return (await getAllWebviewWindows()).find((w) => w.label === label) || null;
    }

    static getCurrent() {
      return getCurrentWebviewWindow();
    }

    static async getAll() {
      return getAllWebviewWindows();
    }

    _eventTarget() {
      return { kind: 'WebviewWindow', label: this.label };
    }

    async setBackgroundColor(color) {
      const value = color === undefined ? null : color;
      await invoke('plugin:window|set_background_color', { label: this.label, value });
      return invoke('plugin:webview|set_webview_background_color', { label: this.label, value });
    }
  }

  // Window methods first, then web-view methods; the first definition of a name wins.
  for (const base of [Window, Webview]) {
    for (const name of Object.getOwnPropertyNames(base.prototype)) {
      if (name !== 'constructor' && !Object.prototype.hasOwnProperty.call(WebviewWindow.prototype, name)) {
        Object.defineProperty(
          WebviewWindow.prototype,
          name,
          Object.getOwnPropertyDescriptor(base.prototype, name),
        );
      }
    }
  }

  function getCurrentWebviewWindow() {
    const { currentWebview } = window.__OMBREL_INTERNALS__.metadata;
    return new WebviewWindow(currentWebview.label, { skip: true });
  }

  async function getAllWebviewWindows() {
    return (await getAllWebviews()).map((w) => new WebviewWindow(w.label, { skip: true }));
  }

  return { WebviewWindow, getAllWebviewWindows, getCurrentWebviewWindow };
});
