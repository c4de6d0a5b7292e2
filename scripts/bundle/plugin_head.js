// A plugin's page API, in the same form as the global API's namespaces: `define(name, factory)`
// builds the namespace from the global API (`use`) and adds it to `window.__OMBREL__`, also as the
// global `__OMBREL_PLUGIN_<NAME>__`. Without the global API the plugin defines nothing.
if ('__OMBREL__' in window) {
  (function () {
    const use = (name) => window.__OMBREL__[name];
    const define = (name, factory) => {
      const namespace = Object.freeze(factory(use));
      // Shaped as a top-level `var`: writable and enumerable, never deleted.
      Object.defineProperty(window, `__OMBREL_PLUGIN_${name.toUpperCase()}__`, {
        value: namespace,
        writable: true,
        enumerable: true,
      });
      Object.defineProperty(window.__OMBREL__, name, { value: namespace });
    };

