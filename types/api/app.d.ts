declare namespace Ombrel.app {
  /** The kind of package the program came in; a Debian install reports `deb`. */
  enum BundleType {
    Deb = 'deb',
    Rpm = 'rpm',
    AppImage = 'appimage',
    Msi = 'msi',
    Nsis = 'nsis',
    App = 'app',
    Dmg = 'dmg',
  }

  /** A data-store identifier: 16 bytes. */
  type DataStoreIdentifier = number[];

  function getName(): Promise<string>;
  function getVersion(): Promise<string>;
  /** The framework's version, "2.10.3". */
  function getOmbrelVersion(): Promise<string>;
  function getIdentifier(): Promise<string>;
  function getBundleType(): Promise<BundleType>;
  function show(): Promise<void>;
  function hide(): Promise<void>;
  function defaultWindowIcon(): Promise<Ombrel.image.Image | null>;
  /** null follows the system. */
  function setTheme(theme?: Ombrel.window.Theme | null): Promise<void>;
  function setDockVisibility(visible: boolean): Promise<void>;
  function fetchDataStoreIdentifiers(): Promise<DataStoreIdentifier[]>;
  function removeDataStore(uuid: DataStoreIdentifier): Promise<void>;
  /** Not served on this platform: rejects as a command that is not found. */
  function onBackButtonPress(
    handler: (payload: { canGoBack: boolean }) => void,
  ): Promise<Ombrel.core.PluginListener>;
}
