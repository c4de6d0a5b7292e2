(function () {
  const pattern = window.__OMBREL_INTERNALS__.__OMBREL_PATTERN__.pattern;
  // Only the isolation pattern reads it; this program renders it empty.
  const isolationOrigin = __TEMPLATE_isolation_origin__;

  Object.defineProperty(window.__OMBREL_INTERNALS__, 'ipc', {
    value: Object.freeze((message) => {
      switch (pattern) {
        case 'brownfield':
          window.__OMBREL_INTERNALS__.postMessage(message);
          break;
        case 'error':
          console.error(
            'Ombrel IPC found a Ombrel Pattern, but it was an error. Check for other log messages to find the cause.',
          );
          break;
        default:
          console.error('Ombrel IPC did not find a Ombrel Pattern that it understood.');
          break;
      }
    }),
  });
})();
