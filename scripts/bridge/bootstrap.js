Object.defineProperty(window, 'isOmbrel', { value: true });
if (!window.__OMBREL_INTERNALS__) {
  Object.defineProperty(window, '__OMBREL_INTERNALS__', { value: { plugins: {} } });
}
