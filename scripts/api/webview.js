define('webview', (use) => {
  const { invoke } = use('core');
  const { PhysicalPosition, PhysicalSize, Position, Size } = use('dpi');
  const { Window } = use('window');

  const command = (name, args) => invoke(`plugin:webview|${name}`, args);

  class Webview {
    constructor(window, label, options = {}) {
      this.window = window;
      this.label = label;
      this.listeners = Object.create(null);
      if (!options.skip) {
        command('create_webview', { windowLabel: window.label, options: { ...options, label } })
          .then(() => this.emit('ombrel://created'))
          .catch((e) => this.emit('ombrel://error', e));
      }
    }

    static async getByLabel(label) {
      return (await getAllWebviews()).find((w) => w.label === label) || null;
    }

    static getCurrent() {
      return getCurrentWebview();
    }

    static async getAll() {
      return getAllWebviews();
    }

    _eventTarget() {
      return { kind: 'Webview', label: this.label };
    }

    async position() {
      return new PhysicalPosition(await command('webview_position', { label: this.label }));
    }

    async size() {
      return new PhysicalSize(await command('webview_size', { label: this.label }));
    }

    async close() {
      return command('webview_close', { label: this.label });
    }

    async show() {
      return command('webview_show', { label: this.label });
    }

    async hide() {
      return command('webview_hide', { label: this.label });
    }

    async setFocus() {
      return command('set_webview_focus', { label: this.label });
    }

    async setSize(value) {
      const wrapped = value instanceof Size ? value : new Size(value);
      return command('set_webview_size', { label: this.label, value: wrapped });
    }

    async setPosition(value) {
      const wrapped = value instanceof Position ? value : new Position(value);
      return command('set_webview_position', { label: this.label, value: wrapped });
    }

    async setAutoResize(value) {
      return command('set_webview_auto_resize', { label: this.label, value });
    }

    async setZoom(value) {
      return command('set_webview_zoom', { label: this.label, value });
    }

    async setBackgroundColor(color) {
      return command('set_webview_background_color', {
        label: this.label,
        value: color === undefined ? null : color,
      });
    }

    async reparent(window) {
      const target = typeof window === 'string' ? window : window.label;
      return command('reparent', { label: this.label, window: target });
    }

    async clearAllBrowsingData() {
      return command('clear_all_browsing_data');
    }

  }

  // The event methods are the window's own, aimed at this web view through `_eventTarget`.
  const shared = ['_handleLocalEvent', '_removeLocalListener', 'listen', 'once', 'emit', 'emitTo',
                  'onDragDropEvent'];
  for (const name of shared) {
    Object.defineProperty(Webview.prototype, name, {
      value: Window.prototype[name],
      writable: true,
      configurable: true,
    });
  }

  function getCurrentWebview() {
    const { currentWindow, currentWebview } = window.__OMBREL_INTERNALS__.metadata;
    return new Webview(new Window(currentWindow.label, { skip: true }), currentWebview.label, {
      skip: true,
    });
  }

  async function getAllWebviews() {
    const refs = await command('get_all_webviews');
    return refs.map(
      (ref) => new Webview(new Window(ref.windowLabel, { skip: true }), ref.label, { skip: true }),
    );
  }

  return { Webview, getAllWebviews, getCurrentWebview };
});
