define('menu', (use) => {
  const { Channel, Resource, invoke } = use('core');
  const { Position } = use('dpi');
  const { transformImage } = use('image');

  const NativeIcon = Object.freeze(
    Object.fromEntries(
      [
        'Add', 'Advanced', 'Bluetooth', 'Bookmarks', 'Caution', 'ColorPanel', 'ColumnView',
        'Computer', 'EnterFullScreen', 'Everyone', 'ExitFullScreen', 'FlowView', 'Folder',
        'FolderBurnable', 'FolderSmart', 'FollowLinkFreestanding', 'FontPanel', 'GoLeft', 'GoRight',
        'Home', 'IChatTheater', 'IconView', 'Info', 'InvalidDataFreestanding', 'LeftFacingTriangle',
        'ListView', 'LockLocked', 'LockUnlocked', 'MenuMixedState', 'MenuOnState', 'MobileMe',
        'MultipleDocuments', 'Network', 'Path', 'PreferencesGeneral', 'QuickLook',
        'RefreshFreestanding', 'Refresh', 'Remove', 'RevealFreestanding', 'RightFacingTriangle',
        'Share', 'Slideshow', 'SmartBadge', 'StatusAvailable', 'StatusNone',
        'StatusPartiallyAvailable', 'StatusUnavailable', 'StopProgressFreestanding', 'StopProgress',
        'TrashEmpty', 'TrashFull', 'User', 'UserAccounts', 'UserGroup', 'UserGuest',
      ].map((name) => [name, name]),
    ),
  );

  const command = (name, args) => invoke(`plugin:menu|${name}`, args);

  class MenuItemBase extends Resource {
    #id;
    #kind;

    constructor(rid, id, kind) {
      super(rid);
      this.#id = id;
      this.#kind = kind;
    }

    get id() {
      return this.#id;
    }

    get kind() {
      return this.#kind;
    }
  }

  // Turns page-side options into the payload the native side reads: actions become channels,
  // existing items become [rid, kind] and images become image arguments.
  function itemPayload(item) {
    if (item instanceof MenuItemBase) {
      return [item.rid, item.kind];
    }
    if (typeof item !== 'object' || item === null) {
      return item;
    }
    const payload = { ...item };
    if (typeof payload.action === 'function') {
      payload.handler = new Channel(payload.action);
    }
    delete payload.action;
    if ('icon' in payload) {
      payload.icon = transformImage(payload.icon);
    }
    if (Array.isArray(payload.items)) {
      payload.items = payload.items.map(itemPayload);
    }
    const about = payload.item && payload.item.About;
    if (about && 'icon' in about) {
      payload.item = { About: { ...about, icon: transformImage(about.icon) } };
    }
    return payload;
  }

  const itemList = (items) => (Array.isArray(items) ? items : [items]).map(itemPayload);

  async function newItem(Class, kind, options) {
    const payload = itemPayload(options || {});
    const handler = payload.handler || new Channel();
    delete payload.handler;
    const [rid, id] = await command('new', { kind, options: payload, handler });
    return new Class(rid, id, kind);
  }

  function itemFromKind([rid, id, kind]) {
    const classes = {
      Menu,
      MenuItem,
      Predefined: PredefinedMenuItem,
      Submenu,
      Check: CheckMenuItem,
      Icon: IconMenuItem,
    };
    return Object.hasOwn(classes, kind)
      ? new classes[kind](rid, id, kind)
      : new MenuItem(rid, id, 'MenuItem');
  }

  const container = {
    async append(items) {
      return command('append', { rid: this.rid, kind: this.kind, items: itemList(items) });
    },
    async prepend(items) {
      return command('prepend', { rid: this.rid, kind: this.kind, items: itemList(items) });
    },
    async insert(items, position) {
      return command('insert', { rid: this.rid, kind: this.kind, items: itemList(items), position });
    },
    async remove(item) {
      return command('remove', { rid: this.rid, kind: this.kind, item: [item.rid, item.kind] });
    },
    async removeAt(position) {
      const item = await command('remove_at', { rid: this.rid, kind: this.kind, position });
      return item ? itemFromKind(item) : null;
    },
    async items() {
      return (await command('items', { rid: this.rid, kind: this.kind })).map(itemFromKind);
    },
    async get(id) {
      const item = await command('get', { rid: this.rid, kind: this.kind, id });
      return item ? itemFromKind(item) : null;
    },
    async popup(at, window) {
      const label = typeof window === 'string' ? window : (window && window.label) || null;
      const position = at === null || at === undefined || at instanceof Position ? at || null : new Position(at);
      return command('popup', { rid: this.rid, kind: this.kind, window: label, at: position });
    },
  };

  const textItem = {
    async text() {
      return command('text', { rid: this.rid, kind: this.kind });
    },
    async setText(text) {
      return command('set_text', { rid: this.rid, kind: this.kind, text });
    },
  };

  const enabledItem = {
    async isEnabled() {
      return command('is_enabled', { rid: this.rid, kind: this.kind });
    },
    async setEnabled(enabled) {
      return command('set_enabled', { rid: this.rid, kind: this.kind, enabled });
    },
  };

  const acceleratorItem = {
    async setAccelerator(accelerator) {
      return command('set_accelerator', { rid: this.rid, kind: this.kind, accelerator });
    },
  };

  const iconItem = {
    async setIcon(icon) {
      return command('set_icon', { rid: this.rid, kind: this.kind, icon: transformImage(icon) });
    },
  };

  class Menu extends MenuItemBase {
    static async new(options) {
      return newItem(Menu, 'Menu', options);
    }

    static async default() {
      const [rid, id] = await command('create_default');
      return new Menu(rid, id, 'Menu');
    }

    async setAsAppMenu() {
      const previous = await command('set_as_app_menu', { rid: this.rid });
      return previous ? new Menu(previous[0], previous[1], 'Menu') : null;
    }

    async setAsWindowMenu(window) {
      const label = typeof window === 'string' ? window : (window && window.label) || null;
      const previous = await command('set_as_window_menu', { rid: this.rid, window: label });
      return previous ? new Menu(previous[0], previous[1], 'Menu') : null;
    }
  }

  class Submenu extends MenuItemBase {
    static async new(options) {
      return newItem(Submenu, 'Submenu', options);
    }

    async setAsWindowsMenuForNSApp() {
      return command('set_as_windows_menu_for_nsapp', { rid: this.rid });
    }

    async setAsHelpMenuForNSApp() {
      return command('set_as_help_menu_for_nsapp', { rid: this.rid });
    }
  }

  class MenuItem extends MenuItemBase {
    static async new(options) {
      return newItem(MenuItem, 'MenuItem', options);
    }
  }

  class CheckMenuItem extends MenuItemBase {
    static async new(options) {
      return newItem(CheckMenuItem, 'Check', options);
    }

    async isChecked() {
      return command('is_checked', { rid: this.rid });
    }

    async setChecked(checked) {
      return command('set_checked', { rid: this.rid, checked });
    }
  }

  class IconMenuItem extends MenuItemBase {
    static async new(options) {
      return newItem(IconMenuItem, 'Icon', options);
    }
  }

  class PredefinedMenuItem extends MenuItemBase {
    static async new(options) {
      return newItem(PredefinedMenuItem, 'Predefined', options);
    }
  }

  const mix = (Class, ...parts) => {
    for (const part of parts) {
      for (const [name, value] of Object.entries(part)) {
        Object.defineProperty(Class.prototype, name, { value, writable: true, configurable: true });
      }
    }
  };
  mix(Menu, container);
  mix(Submenu, container, textItem, enabledItem, iconItem);
  mix(MenuItem, textItem, enabledItem, acceleratorItem);
  mix(CheckMenuItem, textItem, enabledItem, acceleratorItem);
  mix(IconMenuItem, textItem, enabledItem, acceleratorItem, iconItem);
  mix(PredefinedMenuItem, textItem);

  return {
    CheckMenuItem,
    IconMenuItem,
    Menu,
    MenuItem,
    NativeIcon,
    PredefinedMenuItem,
    Submenu,
    itemFromKind,
  };
});
