define('event', (use) => {
  const { invoke, transformCallback } = use('core');

  const OmbrelEvent = Object.freeze({
    WINDOW_RESIZED: 'ombrel://resize',
    WINDOW_MOVED: 'ombrel://move',
    WINDOW_CLOSE_REQUESTED: 'ombrel://close-requested',
    WINDOW_DESTROYED: 'ombrel://destroyed',
    WINDOW_FOCUS: 'ombrel://focus',
    WINDOW_BLUR: 'ombrel://blur',
    WINDOW_SCALE_FACTOR_CHANGED: 'ombrel://scale-change',
    WINDOW_THEME_CHANGED: 'ombrel://theme-changed',
    WINDOW_CREATED: 'ombrel://window-created',
    WEBVIEW_CREATED: 'ombrel://webview-created',
    DRAG_ENTER: 'ombrel://drag-enter',
    DRAG_OVER: 'ombrel://drag-over',
    DRAG_DROP: 'ombrel://drag-drop',
    DRAG_LEAVE: 'ombrel://drag-leave',
  });

  function eventTarget(target) {
    if (typeof target === 'string') {
      return { kind: 'AnyLabel', label: target };
    }
    return target || { kind: 'Any' };
  }

  async function unlisten(event, eventId) {
    window.__OMBREL_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId);
    await invoke('plugin:event|unlisten', { event, eventId });
  }

  async function listen(event, handler, options) {
    const target = eventTarget(options && options.target);
    const eventId = await invoke('plugin:event|listen', {
      event,
      target,
      handler: transformCallback(handler),
    });
    return async () => unlisten(event, eventId);
  }

  async function once(event, handler, options) {
    return listen(
      event,
      (eventData) => {
        unlisten(event, eventData.id).catch(() => {});
        handler(eventData);
      },
      options,
    );
  }

  async function emit(event, payload) {
    await invoke('plugin:event|emit', { event, payload });
  }

  // Only a string converts: a missing target reaches native and fails there as an argument.
  async function emitTo(target, event, payload) {
    const to = typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target;
    await invoke('plugin:event|emit_to', { target: to, event, payload });
  }

  return { OmbrelEvent, emit, emitTo, listen, once };
});
