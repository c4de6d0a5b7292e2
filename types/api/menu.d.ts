declare namespace Ombrel.menu {
  type ItemKind = 'MenuItem' | 'Predefined' | 'Submenu' | 'Check' | 'Icon' | 'Menu';

  /** System image names for icon items (drawn from the icon theme on Linux). */
  enum NativeIcon {
    Add = 'Add', Advanced = 'Advanced', Bluetooth = 'Bluetooth', Bookmarks = 'Bookmarks',
    Caution = 'Caution', ColorPanel = 'ColorPanel', ColumnView = 'ColumnView',
    Computer = 'Computer', EnterFullScreen = 'EnterFullScreen', Everyone = 'Everyone',
    ExitFullScreen = 'ExitFullScreen', FlowView = 'FlowView', Folder = 'Folder',
    FolderBurnable = 'FolderBurnable', FolderSmart = 'FolderSmart',
    FollowLinkFreestanding = 'FollowLinkFreestanding', FontPanel = 'FontPanel', GoLeft = 'GoLeft',
    GoRight = 'GoRight', Home = 'Home', IChatTheater = 'IChatTheater', IconView = 'IconView',
    Info = 'Info', InvalidDataFreestanding = 'InvalidDataFreestanding',
    LeftFacingTriangle = 'LeftFacingTriangle', ListView = 'ListView', LockLocked = 'LockLocked',
    LockUnlocked = 'LockUnlocked', MenuMixedState = 'MenuMixedState', MenuOnState = 'MenuOnState',
    MobileMe = 'MobileMe', MultipleDocuments = 'MultipleDocuments', Network = 'Network',
    Path = 'Path', PreferencesGeneral = 'PreferencesGeneral', QuickLook = 'QuickLook',
    RefreshFreestanding = 'RefreshFreestanding', Refresh = 'Refresh', Remove = 'Remove',
    RevealFreestanding = 'RevealFreestanding', RightFacingTriangle = 'RightFacingTriangle',
    Share = 'Share', Slideshow = 'Slideshow', SmartBadge = 'SmartBadge',
    StatusAvailable = 'StatusAvailable', StatusNone = 'StatusNone',
    StatusPartiallyAvailable = 'StatusPartiallyAvailable', StatusUnavailable = 'StatusUnavailable',
    StopProgressFreestanding = 'StopProgressFreestanding', StopProgress = 'StopProgress',
    TrashEmpty = 'TrashEmpty', TrashFull = 'TrashFull', User = 'User',
    UserAccounts = 'UserAccounts', UserGroup = 'UserGroup', UserGuest = 'UserGuest',
  }

  interface AboutMetadata {
    name?: string;
    version?: string;
    shortVersion?: string;
    authors?: string[];
    comments?: string;
    copyright?: string;
    license?: string;
    website?: string;
    websiteLabel?: string;
    credits?: string;
    icon?: Ombrel.image.ImageLike;
  }

  type PredefinedItem =
    | 'Separator' | 'Copy' | 'Cut' | 'Paste' | 'SelectAll' | 'Undo' | 'Redo' | 'Minimize'
    | 'Maximize' | 'Fullscreen' | 'Hide' | 'HideOthers' | 'ShowAll' | 'CloseWindow' | 'Quit'
    | 'Services' | { About: AboutMetadata | null };

  interface MenuItemOptions {
    id?: string;
    text: string;
    enabled?: boolean;
    /** Modifiers first, then one key, joined by "+"; an unreadable text gives no accelerator. */
    accelerator?: string;
    /** Called with the item's id when the user activates it. */
    action?: (id: string) => void;
  }
  interface CheckMenuItemOptions extends MenuItemOptions {
    checked?: boolean;
  }
  interface IconMenuItemOptions extends MenuItemOptions {
    icon?: NativeIcon | Ombrel.image.ImageLike;
  }
  interface PredefinedMenuItemOptions {
    text?: string;
    item: PredefinedItem;
  }
  interface SubmenuOptions {
    id?: string;
    text: string;
    enabled?: boolean;
    icon?: NativeIcon | Ombrel.image.ImageLike;
    items?: ItemOption[];
  }
  interface MenuOptions {
    id?: string;
    items?: ItemOption[];
  }
  /** An item to add: an existing item, or the options of a new one. */
  type ItemOption =
    | Ombrel.bases.MenuItemBase
    | MenuItemOptions
    | CheckMenuItemOptions
    | IconMenuItemOptions
    | PredefinedMenuItemOptions
    | SubmenuOptions;

  /** A window, or its label; absent means the page's own window. */
  type WindowRef = string | { label: string } | null;

  class Menu extends Ombrel.bases.MenuItemBase {
    static new(options?: MenuOptions): Promise<Menu>;
    /** The program's default menu, built anew. */
    static default(): Promise<Menu>;
    append(items: ItemOption | ItemOption[]): Promise<void>;
    prepend(items: ItemOption | ItemOption[]): Promise<void>;
    insert(items: ItemOption | ItemOption[], position: number): Promise<void>;
    remove(item: Ombrel.bases.MenuItemBase): Promise<void>;
    removeAt(position: number): Promise<AnyItem | null>;
    items(): Promise<AnyItem[]>;
    get(id: string): Promise<AnyItem | null>;
    popup(at?: Ombrel.dpi.AnyPosition | null, window?: WindowRef): Promise<void>;
    /** Installs the menu on every window; resolves with the menu it replaced. */
    setAsAppMenu(): Promise<Menu | null>;
    setAsWindowMenu(window?: WindowRef): Promise<Menu | null>;
  }

  class Submenu extends Ombrel.bases.MenuItemBase {
    static new(options: SubmenuOptions): Promise<Submenu>;
    append(items: ItemOption | ItemOption[]): Promise<void>;
    prepend(items: ItemOption | ItemOption[]): Promise<void>;
    insert(items: ItemOption | ItemOption[], position: number): Promise<void>;
    remove(item: Ombrel.bases.MenuItemBase): Promise<void>;
    removeAt(position: number): Promise<AnyItem | null>;
    items(): Promise<AnyItem[]>;
    get(id: string): Promise<AnyItem | null>;
    popup(at?: Ombrel.dpi.AnyPosition | null, window?: WindowRef): Promise<void>;
    text(): Promise<string>;
    setText(text: string): Promise<void>;
    isEnabled(): Promise<boolean>;
    setEnabled(enabled: boolean): Promise<void>;
    setIcon(icon: NativeIcon | Ombrel.image.ImageLike | null): Promise<void>;
    setAsWindowsMenuForNSApp(): Promise<void>;
    setAsHelpMenuForNSApp(): Promise<void>;
  }

  class MenuItem extends Ombrel.bases.MenuItemBase {
    static new(options: MenuItemOptions): Promise<MenuItem>;
    text(): Promise<string>;
    setText(text: string): Promise<void>;
    isEnabled(): Promise<boolean>;
    setEnabled(enabled: boolean): Promise<void>;
    setAccelerator(accelerator: string | null): Promise<void>;
  }

  class CheckMenuItem extends Ombrel.bases.MenuItemBase {
    static new(options: CheckMenuItemOptions): Promise<CheckMenuItem>;
    text(): Promise<string>;
    setText(text: string): Promise<void>;
    isEnabled(): Promise<boolean>;
    setEnabled(enabled: boolean): Promise<void>;
    setAccelerator(accelerator: string | null): Promise<void>;
    isChecked(): Promise<boolean>;
    setChecked(checked: boolean): Promise<void>;
  }

  class IconMenuItem extends Ombrel.bases.MenuItemBase {
    static new(options: IconMenuItemOptions): Promise<IconMenuItem>;
    text(): Promise<string>;
    setText(text: string): Promise<void>;
    isEnabled(): Promise<boolean>;
    setEnabled(enabled: boolean): Promise<void>;
    setAccelerator(accelerator: string | null): Promise<void>;
    setIcon(icon: NativeIcon | Ombrel.image.ImageLike | null): Promise<void>;
  }

  class PredefinedMenuItem extends Ombrel.bases.MenuItemBase {
    static new(options: PredefinedMenuItemOptions): Promise<PredefinedMenuItem>;
    text(): Promise<string>;
    setText(text: string): Promise<void>;
  }

  type AnyItem = Menu | MenuItem | PredefinedMenuItem | Submenu | CheckMenuItem | IconMenuItem;

  /** The object for an item reference `[rid, id, kind]`; an unknown kind gives a MenuItem. */
  function itemFromKind(item: [rid: number, id: string, kind: ItemKind]): AnyItem;
}

declare namespace Ombrel.bases {
  /** What every menu and item class shares; not itself reachable from a page. */
  class MenuItemBase extends Ombrel.core.Resource {
    protected constructor(rid: number, id: string, kind: Ombrel.menu.ItemKind);
    get id(): string;
    get kind(): Ombrel.menu.ItemKind;
  }
}
