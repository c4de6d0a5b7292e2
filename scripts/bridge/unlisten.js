(() => {
  const listeners = (window[__RAW_listeners_object_name__] || {})[__RAW_event__];
  const listener = listeners && listeners[__RAW_event_id__];
  if (listener) {
    window.__OMBREL_INTERNALS__.unregisterCallback(listener.handlerId);
  }
})()
