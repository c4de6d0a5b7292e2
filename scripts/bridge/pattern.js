(function () {
  function __ombrelDeepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (typeof value === 'object' && value !== null) {
        __ombrelDeepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  Object.defineProperty(window.__OMBREL_INTERNALS__, '__OMBREL_PATTERN__', {
    value: __ombrelDeepFreeze(__TEMPLATE_pattern__),
  });
})();
