(function () {
  const osName = __TEMPLATE_os_name__;
  const attribute = 'data-ombrel-drag-region';
  let initialX = 0;
  let initialY = 0;

  function inDragRegion(event) {
    const target = event.target;
    const value = target && target.getAttribute ? target.getAttribute(attribute) : null;
    return value !== null && value !== 'false' && event.button === 0;
  }

  document.addEventListener('mousedown', (event) => {
    if (!inDragRegion(event) || (event.detail !== 1 && event.detail !== 2)) {
      return;
    }
    // On macOS a double click maximises on mouseup, and only if the pointer did not move.
    if (osName === 'macos' && event.detail === 2) {
      initialX = event.clientX;
      initialY = event.clientY;
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    window.__OMBREL_INTERNALS__.invoke('plugin:window|' + command);
  });

  if (osName === 'macos') {
    document.addEventListener('mouseup', (event) => {
      if (
        inDragRegion(event) &&
        event.detail === 2 &&
        event.clientX === initialX &&
        event.clientY === initialY
      ) {
        window.__OMBREL_INTERNALS__.invoke('plugin:window|internal_toggle_maximize');
      }
    });
  }
})();
