(function () {
  // Each namespace registers a factory; the tail builds them on demand, so files may come in any order.
  const factories = Object.create(null);
  const define = (name, factory) => {
    factories[name] = factory;
  };
