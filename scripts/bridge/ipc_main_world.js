(function () {
  // Held outside postMessage so that printing the function does not reveal the event name.
  const eventName = __TEMPLATE_event_name__;
  // Taken before page scripts run: the message carries the invoke key, so nothing it passes
  // through may be the page's (a replaced global String would read it), and no per-message
  // reflection.
  const dispatch = EventTarget.prototype.dispatchEvent.bind(document);
  const NativeCustomEvent = CustomEvent;
  const NativeString = String;

  const postMessage = Object.freeze(function postMessage(message) {
    dispatch(new NativeCustomEvent(eventName, { __proto__: null, detail: NativeString(message) }));
  });

  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) });
})();
