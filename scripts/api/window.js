define('window', (use) => {
  const { invoke } = use('core');
  const { PhysicalPosition, PhysicalSize, Position, Size } = use('dpi');
  const { OmbrelEvent, emit, emitTo, listen, once } = use('event');
  const { transformImage } = use('image');

  // Delivered on the page only, to the object whose creation they report.
  const localEvents = ['ombrel://created', 'ombrel://error'];

  const UserAttentionType = Object.freeze({ Critical: 1, Informational: 2 });
  const ProgressBarStatus = Object.freeze({
    None: 'none',
    Normal: 'normal',
    Indeterminate: 'indeterminate',
    Paused: 'paused',
    Error: 'error',
  });
  const EffectState = Object.freeze({
    FollowsWindowActiveState: 'followsWindowActiveState',
    Active: 'active',
    Inactive: 'inactive',
  });
  const Effect = Object.freeze(
    Object.fromEntries(
      [
        'appearanceBased', 'light', 'dark', 'mediumLight', 'ultraDark', 'titlebar', 'selection',
        'menu', 'popover', 'sidebar', 'headerView', 'sheet', 'windowBackground', 'hudWindow',
        'fullScreenUI', 'tooltip', 'contentBackground', 'underWindowBackground',
        'underPageBackground', 'mica', 'micaDark', 'micaLight', 'tabbed', 'tabbedDark',
        'tabbedLight', 'blur', 'acrylic',
      ].map((name) => [name[0].toUpperCase() + name.slice(1), name]),
    ),
  );

  class CloseRequestedEvent {
    #preventDefault = false;

    constructor(event) {
      this.event = event.event;
      this.id = event.id;
    }

    preventDefault() {
      this.#preventDefault = true;
    }

    isPreventDefault() {
      return this.#preventDefault;
    }
  }

  function monitor(value) {
    if (!value) {
      return null;
    }
    return {
      name: value.name,
      scaleFactor: value.scaleFactor,
      position: new PhysicalPosition(value.position),
      size: new PhysicalSize(value.size),
      workArea: {
        position: new PhysicalPosition(value.workArea.position),
        size: new PhysicalSize(value.workArea.size),
      },
    };
  }

  const command = (name, args) => invoke(`plugin:window|${name}`, args);
  const size = (value) => (value instanceof Size ? value : new Size(value));
  const position = (value) => (value instanceof Position ? value : new Position(value));
  const optional = (value, wrap) => (value === null || value === undefined ? null : wrap(value));
  const logicalUnit = (value) => (typeof value === 'number' ? { Logical: value } : value);
  const parentLabel = (parent) => (typeof parent === 'string' ? parent : parent && parent.label);

  function dragDropHandler(handler) {
    const wrap = (type) => (event) => {
      const { paths, position: point } = event.payload || {};
      const payload = { type };
      if (paths !== undefined) {
        payload.paths = paths;
      }
      if (point !== undefined) {
        payload.position = new PhysicalPosition(point);
      }
      handler({ ...event, payload });
    };
    return [
      [OmbrelEvent.DRAG_ENTER, wrap('enter')],
      [OmbrelEvent.DRAG_OVER, wrap('over')],
      [OmbrelEvent.DRAG_DROP, wrap('drop')],
      [OmbrelEvent.DRAG_LEAVE, wrap('leave')],
    ];
  }

  async function listenAll(target, pairs) {
    const unlisteners = await Promise.all(pairs.map(([event, handler]) => target.listen(event, handler)));
    return () => unlisteners.forEach((unlisten) => unlisten());
  }

  class Window {
    constructor(label, options = {}) {
      this.label = label;
      this.listeners = Object.create(null);
      if (!options.skip) {
        command('create', { options: { ...options, parent: parentLabel(options.parent), label } })
          .then(() => this.emit('ombrel://created'))
          .catch((e) => this.emit('ombrel://error', e));
      }
    }

    static async getByLabel(label) {
      return (await getAllWindows()).find((w) => w.label === label) || null;
    }

    static getCurrent() {
      return getCurrentWindow();
    }

    static async getAll() {
      return getAllWindows();
    }

    static async getFocusedWindow() {
      for (const w of await getAllWindows()) {
        if (await w.isFocused()) {
          return w;
        }
      }
      return null;
    }

    _eventTarget() {
      return { kind: 'Window', label: this.label };
    }

    _handleLocalEvent(event, handler) {
      if (!localEvents.includes(event)) {
        return false;
      }
      (this.listeners[event] = this.listeners[event] || []).push(handler);
      return true;
    }

    _removeLocalListener(event, handler) {
      const list = this.listeners[event] || [];
      const index = list.indexOf(handler);
      if (index >= 0) {
        list.splice(index, 1);
      }
    }

    async listen(event, handler) {
      if (this._handleLocalEvent(event, handler)) {
        return () => this._removeLocalListener(event, handler);
      }
      return listen(event, handler, { target: this._eventTarget() });
    }

    async once(event, handler) {
      if (localEvents.includes(event)) {
        const wrapper = (eventData) => {
          this._removeLocalListener(event, wrapper);
          handler(eventData);
        };
        this._handleLocalEvent(event, wrapper);
        return () => this._removeLocalListener(event, wrapper);
      }
      return once(event, handler, { target: this._eventTarget() });
    }

    async emit(event, payload) {
      if (localEvents.includes(event)) {
        for (const handler of [...(this.listeners[event] || [])]) {
          handler({ event, id: -1, payload });
        }
        return;
      }
      return emit(event, payload);
    }

    async emitTo(target, event, payload) {
      if (localEvents.includes(event)) {
        return this.emit(event, payload);
      }
      return emitTo(target, event, payload);
    }

    async innerPosition() {
      return new PhysicalPosition(await command('inner_position', { label: this.label }));
    }

    async outerPosition() {
      return new PhysicalPosition(await command('outer_position', { label: this.label }));
    }

    async innerSize() {
      return new PhysicalSize(await command('inner_size', { label: this.label }));
    }

    async outerSize() {
      return new PhysicalSize(await command('outer_size', { label: this.label }));
    }

    async setSize(value) {
      return command('set_size', { label: this.label, value: size(value) });
    }

    async setMinSize(value) {
      return command('set_min_size', { label: this.label, value: optional(value, size) });
    }

    async setMaxSize(value) {
      return command('set_max_size', { label: this.label, value: optional(value, size) });
    }

    async setSizeConstraints(constraints) {
      const value = {};
      for (const key of ['minWidth', 'minHeight', 'maxWidth', 'maxHeight']) {
        value[key] = optional(constraints && constraints[key], logicalUnit);
      }
      return command('set_size_constraints', { label: this.label, value });
    }

    async setPosition(value) {
      return command('set_position', { label: this.label, value: position(value) });
    }

    async setCursorPosition(value) {
      return command('set_cursor_position', { label: this.label, value: position(value) });
    }

    async setIcon(icon) {
      return command('set_icon', { label: this.label, value: transformImage(icon) });
    }

    async setOverlayIcon(icon) {
      return command('set_overlay_icon', { label: this.label, value: transformImage(icon) });
    }

    async clearEffects() {
      return command('set_effects', { label: this.label, value: null });
    }

    async requestUserAttention(type) {
      const value =
        type === UserAttentionType.Critical
          ? { type: 'Critical' }
          : type === UserAttentionType.Informational
            ? { type: 'Informational' }
            : null;
      return command('request_user_attention', { label: this.label, value });
    }

    async onResized(handler) {
      return this.listen(OmbrelEvent.WINDOW_RESIZED, (event) => {
        handler({ ...event, payload: new PhysicalSize(event.payload) });
      });
    }

    async onMoved(handler) {
      return this.listen(OmbrelEvent.WINDOW_MOVED, (event) => {
        handler({ ...event, payload: new PhysicalPosition(event.payload) });
      });
    }

    async onCloseRequested(handler) {
      return this.listen(OmbrelEvent.WINDOW_CLOSE_REQUESTED, async (event) => {
        const closeEvent = new CloseRequestedEvent(event);
        await handler(closeEvent);
        if (!closeEvent.isPreventDefault()) {
          await this.destroy();
        }
      });
    }

    async onFocusChanged(handler) {
      return listenAll(this, [
        [OmbrelEvent.WINDOW_FOCUS, (event) => handler({ ...event, payload: true })],
        [OmbrelEvent.WINDOW_BLUR, (event) => handler({ ...event, payload: false })],
      ]);
    }

    async onScaleChanged(handler) {
      return this.listen(OmbrelEvent.WINDOW_SCALE_FACTOR_CHANGED, (event) => {
        const { scaleFactor, size: newSize } = event.payload;
        handler({ ...event, payload: { scaleFactor, size: new PhysicalSize(newSize) } });
      });
    }

    async onThemeChanged(handler) {
      return this.listen(OmbrelEvent.WINDOW_THEME_CHANGED, handler);
    }

    async onDragDropEvent(handler) {
      return listenAll(this, dragDropHandler(handler));
    }
  }

  // Commands that take only the label, and those that add a `value` argument as given.
  const labelCommands = {
    center: 'center',
    close: 'close',
    destroy: 'destroy',
    hide: 'hide',
    isAlwaysOnTop: 'is_always_on_top',
    isClosable: 'is_closable',
    isDecorated: 'is_decorated',
    isEnabled: 'is_enabled',
    isFocused: 'is_focused',
    isFullscreen: 'is_fullscreen',
    isMaximizable: 'is_maximizable',
    isMaximized: 'is_maximized',
    isMinimizable: 'is_minimizable',
    isMinimized: 'is_minimized',
    isResizable: 'is_resizable',
    isVisible: 'is_visible',
    maximize: 'maximize',
    minimize: 'minimize',
    scaleFactor: 'scale_factor',
    setFocus: 'set_focus',
    show: 'show',
    startDragging: 'start_dragging',
    theme: 'theme',
    title: 'title',
    toggleMaximize: 'toggle_maximize',
    unmaximize: 'unmaximize',
    unminimize: 'unminimize',
  };
  const valueCommands = {
    setAlwaysOnBottom: 'set_always_on_bottom',
    setAlwaysOnTop: 'set_always_on_top',
    setBackgroundColor: 'set_background_color',
    setBadgeCount: 'set_badge_count',
    setBadgeLabel: 'set_badge_label',
    setClosable: 'set_closable',
    setContentProtected: 'set_content_protected',
    setCursorGrab: 'set_cursor_grab',
    setCursorIcon: 'set_cursor_icon',
    setCursorVisible: 'set_cursor_visible',
    setDecorations: 'set_decorations',
    setEffects: 'set_effects',
    setEnabled: 'set_enabled',
    setFocusable: 'set_focusable',
    setFullscreen: 'set_fullscreen',
    setIgnoreCursorEvents: 'set_ignore_cursor_events',
    setMaximizable: 'set_maximizable',
    setMinimizable: 'set_minimizable',
    setProgressBar: 'set_progress_bar',
    setResizable: 'set_resizable',
    setShadow: 'set_shadow',
    setSimpleFullscreen: 'set_simple_fullscreen',
    setSkipTaskbar: 'set_skip_taskbar',
    setTheme: 'set_theme',
    setTitle: 'set_title',
    setTitleBarStyle: 'set_title_bar_style',
    setVisibleOnAllWorkspaces: 'set_visible_on_all_workspaces',
    startResizeDragging: 'start_resize_dragging',
  };
  for (const [method, name] of Object.entries(labelCommands)) {
    Object.defineProperty(Window.prototype, method, {
      value: async function () {
        return command(name, { label: this.label });
      },
      writable: true,
      configurable: true,
    });
  }
  for (const [method, name] of Object.entries(valueCommands)) {
    Object.defineProperty(Window.prototype, method, {
      value: async function (value) {
        return command(name, { label: this.label, value: value === undefined ? null : value });
      },
      writable: true,
      configurable: true,
    });
  }

  function getCurrentWindow() {
    return new Window(window.__OMBREL_INTERNALS__.metadata.currentWindow.label, { skip: true });
  }

  async function getAllWindows() {
    const labels = await command('get_all_windows');
    return labels.map((label) => new Window(label, { skip: true }));
  }

  return {
    CloseRequestedEvent,
    Effect,
    EffectState,
    ProgressBarStatus,
    UserAttentionType,
    Window,
    availableMonitors: async () => (await command('available_monitors')).map(monitor),
    currentMonitor: async () => monitor(await command('current_monitor')),
    cursorPosition: async () => new PhysicalPosition(await command('cursor_position')),
    getAllWindows,
    getCurrentWindow,
    monitorFromPoint: async (x, y) => monitor(await command('monitor_from_point', { x, y })),
    primaryMonitor: async () => monitor(await command('primary_monitor')),
  };
});
