(function () {
  // Held outside postMessage so that printing the function does not reveal the event name.
  const eventName = __TEMPLATE_event_name__;
  const target = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const NativeCustomEvent = CustomEvent;
  const apply = Reflect.apply;

  const postMessage = Object.freeze(function postMessage(message) {
    const event = new NativeCustomEvent(eventName, { __proto__: null, detail: String(message) });
    apply(dispatch, target, [event]);
  });

  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) });
})();
