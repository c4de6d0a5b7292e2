Object.defineProperty(window, __RAW_listeners_function_name__, {
  value: function (eventData, ids) {
    const listeners = (window[__RAW_listeners_object_name__] || {})[eventData.event] || [];
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        window.__OMBREL_INTERNALS__.runCallback(listener.handlerId, eventData);
      }
    }
  },
});
