(function () {
  const schemes = ['http://', 'https://', 'mailto:', 'tel:'];

  function onClick(event) {
    let element = event.target;
    while (element) {
      if (element.matches && element.matches('a')) {
        const href = element.href;
        if (
          typeof href === 'string' &&
          href !== '' &&
          schemes.some((scheme) => href.startsWith(scheme)) &&
          element.target === '_blank'
        ) {
          window.__OMBREL_INTERNALS__.invoke('plugin:shell|open', { path: href });
          event.preventDefault();
        }
        return;
      }
      element = element.parentElement;
    }
  }

  function attach() {
    if (document.body) {
      document.body.addEventListener('click', onClick);
    }
  }

  if (document.readyState === 'complete' || document.readyState === 'interactive') {
    attach();
  } else {
    document.addEventListener('DOMContentLoaded', attach, true);
  }
})();
