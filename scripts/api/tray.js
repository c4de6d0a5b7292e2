define('tray', (use) => {
  const { Channel, Resource, invoke } = use('core');
  const { transformImage } = use('image');

  // No tray plugin is built: every call is answered by dispatch as for any absent plugin.
  const command = (name, args) => invoke(`plugin:tray|${name}`, args);

  class TrayIcon extends Resource {
    #id;

    constructor(rid, id) {
      super(rid);
      this.#id = id;
    }

    get id() {
      return this.#id;
    }

    static async new(options = {}) {
      const { action, ...rest } = options;
      if (rest.menu) {
        rest.menu = [rest.menu.rid, rest.menu.kind];
      }
      if ('icon' in rest) {
        rest.icon = transformImage(rest.icon);
      }
      const handler = new Channel(action);
      const [rid, id] = await command('new', { options: rest, handler });
      return new TrayIcon(rid, id);
    }

    static async getById(id) {
      const rid = await command('get_by_id', { id });
      return rid === null || rid === undefined ? null : new TrayIcon(rid, id);
    }

    static async removeById(id) {
      return command('remove_by_id', { id });
    }

    async setIcon(icon) {
      return command('set_icon', { rid: this.rid, icon: transformImage(icon) });
    }

    async setMenu(menu) {
      return command('set_menu', { rid: this.rid, menu: menu ? [menu.rid, menu.kind] : null });
    }

    async setTooltip(tooltip) {
      return command('set_tooltip', { rid: this.rid, tooltip });
    }

    async setTitle(title) {
      return command('set_title', { rid: this.rid, title });
    }

    async setVisible(visible) {
      return command('set_visible', { rid: this.rid, visible });
    }

    async setTempDirPath(path) {
      return command('set_temp_dir_path', { rid: this.rid, path });
    }

    async setIconAsTemplate(asTemplate) {
      return command('set_icon_as_template', { rid: this.rid, asTemplate });
    }

    async setShowMenuOnLeftClick(onLeft) {
      return command('set_show_menu_on_left_click', { rid: this.rid, onLeft });
    }
  }

  return { TrayIcon };
});
