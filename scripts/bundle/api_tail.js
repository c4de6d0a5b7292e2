  const namespaces = Object.create(null);
  const building = new Set();
  const use = (name) => {
    if (!(name in namespaces)) {
      if (!(name in factories) || building.has(name)) {
        throw new Error(`global API namespace ${name} is missing or circular`);
      }
      building.add(name);
      namespaces[name] = Object.freeze(factories[name](use));
      building.delete(name);
    }
    return namespaces[name];
  };

  const bundle = {};
  for (const name of Object.keys(factories).sort()) {
    bundle[name] = use(name);
  }
  window.__OMBREL__ = bundle;
})();
