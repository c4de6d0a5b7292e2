(function () {
  // Only the top frame has a posting end; any such event in another frame is forged.
  if (window.top !== window) {
    return;
  }
  const eventName = __TEMPLATE_event_name__;
  const handler = window.webkit.messageHandlers[__TEMPLATE_handler_name__];

  document.addEventListener(
    eventName,
    (event) => {
      event.stopImmediatePropagation();
      const message = event.detail;
      if (typeof message !== 'string') {
        return;
      }
      // This world's location cannot be touched by the page, so the URL is the frame's own. A
      // serialised URL holds no newline, so the first one ends it whatever the message holds.
      handler.postMessage(location.href + '\n' + message);
    },
    true,
  );
})();
