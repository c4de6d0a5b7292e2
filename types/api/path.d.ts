declare namespace Ombrel.path {
  enum BaseDirectory {
    Audio = 1,
    Cache = 2,
    Config = 3,
    Data = 4,
    LocalData = 5,
    Document = 6,
    Download = 7,
    Picture = 8,
    Public = 9,
    Video = 10,
    Resource = 11,
    Temp = 12,
    AppConfig = 13,
    AppData = 14,
    AppLocalData = 15,
    AppCache = 16,
    AppLog = 17,
    Desktop = 18,
    Executable = 19,
    Font = 20,
    Home = 21,
    Runtime = 22,
    Template = 23,
  }

  function appCacheDir(): Promise<string>;
  function appConfigDir(): Promise<string>;
  function appDataDir(): Promise<string>;
  function appLocalDataDir(): Promise<string>;
  function appLogDir(): Promise<string>;
  function audioDir(): Promise<string>;
  function cacheDir(): Promise<string>;
  function configDir(): Promise<string>;
  function dataDir(): Promise<string>;
  function desktopDir(): Promise<string>;
  function documentDir(): Promise<string>;
  function downloadDir(): Promise<string>;
  function executableDir(): Promise<string>;
  function fontDir(): Promise<string>;
  function homeDir(): Promise<string>;
  function localDataDir(): Promise<string>;
  function pictureDir(): Promise<string>;
  function publicDir(): Promise<string>;
  function resourceDir(): Promise<string>;
  function runtimeDir(): Promise<string>;
  function tempDir(): Promise<string>;
  function templateDir(): Promise<string>;
  function videoDir(): Promise<string>;
  function resolveResource(path: string): Promise<string>;

  /** "/" */
  function sep(): string;
  /** ":" */
  function delimiter(): string;
  function basename(path: string, ext?: string): Promise<string>;
  function dirname(path: string): Promise<string>;
  function extname(path: string): Promise<string>;
  function isAbsolute(path: string): Promise<boolean>;
  function join(...paths: string[]): Promise<string>;
  function normalize(path: string): Promise<string>;
  function resolve(...paths: string[]): Promise<string>;
}
