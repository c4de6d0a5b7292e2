define('app', (use) => {
  const { invoke, addPluginListener } = use('core');
  const { Image } = use('image');

  const BundleType = Object.freeze({
    Deb: 'deb',
    Rpm: 'rpm',
    AppImage: 'appimage',
    Msi: 'msi',
    Nsis: 'nsis',
    App: 'app',
    Dmg: 'dmg',
  });

  const command = (name, args) => invoke(`plugin:app|${name}`, args);

  return {
    BundleType,
    defaultWindowIcon: async () => {
      const rid = await command('default_window_icon');
      return rid === null ? null : new Image(rid);
    },
    fetchDataStoreIdentifiers: async () => command('fetch_data_store_identifiers'),
    getBundleType: async () => command('bundle_type'),
    getIdentifier: async () => command('identifier'),
    getName: async () => command('name'),
    getOmbrelVersion: async () => command('ombrel_version'),
    getVersion: async () => command('version'),
    hide: async () => command('app_hide'),
    onBackButtonPress: async (handler) => addPluginListener('app', 'back-button', handler),
    removeDataStore: async (uuid) => command('remove_data_store', { uuid }),
    setDockVisibility: async (visible) => command('set_dock_visibility', { visible }),
    setTheme: async (theme) => command('set_app_theme', { theme }),
    show: async () => command('app_show'),
  };
});
