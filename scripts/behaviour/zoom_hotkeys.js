(function () {
  const osName = __TEMPLATE_os_name__;
  const MIN_ZOOM = 0.2;
  const MAX_ZOOM = 10;
  const ZOOM_STEP = 0.2;
  let zoom = 1;

  function applyZoom() {
    zoom = Math.min(Math.max(zoom, MIN_ZOOM), MAX_ZOOM);
    window.__OMBREL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: zoom });
  }

  window.addEventListener('keydown', (event) => {
    if (!(osName === 'macos' ? event.metaKey : event.ctrlKey)) {
      return;
    }
    if (event.key === '-') {
      zoom -= ZOOM_STEP;
    } else if (event.key === '=' || event.key === '+') {
      zoom += ZOOM_STEP;
    } else if (event.key === '0') {
      zoom = 1;
    } else {
      return;
    }
    applyZoom();
  });

  window.addEventListener(
    'mousewheel',
    (event) => {
      if (!event.ctrlKey) {
        return;
      }
      event.preventDefault();
      zoom += event.deltaY < 0 ? ZOOM_STEP : -ZOOM_STEP;
      applyZoom();
    },
    { passive: false },
  );
})();
