declare namespace Ombrel.tray {
  interface TrayIconOptions {
    id?: string;
    icon?: Ombrel.image.ImageLike;
    menu?: Ombrel.menu.Menu | Ombrel.menu.Submenu;
    tooltip?: string;
    title?: string;
    tempDirPath?: string;
    iconAsTemplate?: boolean;
    menuOnLeftClick?: boolean;
    showMenuOnLeftClick?: boolean;
    action?: (event: unknown) => void;
  }

  /**
   * No tray plugin is built into this program: every method rejects as a command that is not
   * found.
   */
  class TrayIcon extends Ombrel.core.Resource {
    private constructor(rid: number, id: string);
    get id(): string;
    static new(options?: TrayIconOptions): Promise<TrayIcon>;
    static getById(id: string): Promise<TrayIcon | null>;
    static removeById(id: string): Promise<void>;
    setIcon(icon: Ombrel.image.ImageLike | null): Promise<void>;
    setMenu(menu: Ombrel.menu.Menu | Ombrel.menu.Submenu | null): Promise<void>;
    setTooltip(tooltip: string | null): Promise<void>;
    setTitle(title: string | null): Promise<void>;
    setVisible(visible: boolean): Promise<void>;
    setTempDirPath(path: string | null): Promise<void>;
    setIconAsTemplate(asTemplate: boolean): Promise<void>;
    setShowMenuOnLeftClick(onLeft: boolean): Promise<void>;
  }
}
