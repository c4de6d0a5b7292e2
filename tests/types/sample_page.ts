// A page of the service written against the declarations: it reaches every namespace of the
// global API and the internals a page may use. Compiled with `tsc --strict` (ctest page_types);
// never run. A module, so that its names do not meet the DOM's globals (`event`).

export {};

const { app, core, dpi, event, image, menu, mocks, path, tray, webview, webviewWindow, shell, updater } =
  window.__OMBREL__;
const ombrelWindow = window.__OMBREL__.window;

async function about(): Promise<string> {
  const [name, version, framework, id, kind] = await Promise.all([
    app.getName(),
    app.getVersion(),
    app.getOmbrelVersion(),
    app.getIdentifier(),
    app.getBundleType(),
  ]);
  const icon: Ombrel.image.Image | null = await app.defaultWindowIcon();
  if (icon) {
    const { width, height } = await icon.size();
    const pixels: Uint8Array = await icon.rgba();
    console.log(width * height * 4 === pixels.length);
    await icon.close();
  }
  await app.setTheme('dark');
  await app.setTheme(null);
  await app.setDockVisibility(true);
  await app.show();
  await app.hide();
  for (const store of await app.fetchDataStoreIdentifiers()) await app.removeDataStore(store);
  const back = await app.onBackButtonPress(({ canGoBack }) => console.log(canGoBack));
  await back.unregister();
  return `${name} ${version} (${framework}, ${id}) ${kind === app.BundleType.Deb ? 'deb' : kind}`;
}

async function bridge(): Promise<void> {
  const internals = window.__OMBREL_INTERNALS__;
  const label: string = internals.metadata.currentWindow.label + internals.metadata.currentWebview.label;
  const title = await internals.invoke<string>('plugin:window|title', { label });
  const id = internals.transformCallback<number>((n) => console.log(n + 1), true);
  internals.unregisterCallback(id);
  console.log(title.length, internals.convertFileSrc('/tmp/a b.png'), internals.plugins.path.sep, window.isOmbrel);

  const channel = new core.Channel<{ line: string }>((message) => console.log(message.line));
  channel.onmessage = ({ line }) => console.log(line.trim());
  await core.invoke('plugin:custom|stream', { onEvent: channel }, { headers: { 'X-Tag': 'a' } });
  channel.cleanupCallback();
  console.log(core.isOmbrel(), core.SERIALIZE_TO_IPC_FN, core.convertFileSrc('x', 'asset'));
  core.transformCallback(() => undefined);
  await new core.Resource(7).close();
  const listener = await core.addPluginListener<string>('app', 'back-button', (text) => console.log(text));
  await listener.unregister();
  console.log(await core.checkPermissions('app'), await core.requestPermissions('app'));
}

async function geometry(): Promise<void> {
  const logical = new dpi.LogicalSize(400, 300);
  const physical: Ombrel.dpi.PhysicalSize = logical.toPhysical(2);
  const size = new dpi.Size({ Physical: { width: physical.width, height: physical.height } });
  const position = new dpi.Position(new dpi.LogicalPosition({ x: 10, y: 20 }));
  const back: Ombrel.dpi.LogicalPosition = new dpi.PhysicalPosition(20, 40).toLogical(2);
  console.log(JSON.stringify(size), position.toPhysical(2).x, back.type, size.toLogical(2).width);
}

async function windows(): Promise<void> {
  const current = ombrelWindow.getCurrentWindow();
  const all: Ombrel.window.Window[] = await ombrelWindow.getAllWindows();
  const focused = await ombrelWindow.Window.getFocusedWindow();
  const monitor = await ombrelWindow.currentMonitor();
  if (monitor) console.log(monitor.name, monitor.workArea.size.width, monitor.scaleFactor);
  console.log(all.length, focused?.label, await ombrelWindow.primaryMonitor());
  console.log((await ombrelWindow.availableMonitors()).length, await ombrelWindow.monitorFromPoint(0, 0));
  console.log((await ombrelWindow.cursorPosition()).x, await current.innerSize(), await current.isMaximized());

  await current.setTitle('Varnek');
  await current.setSize({ width: 1000, height: 700 });
  await current.setMinSize(new dpi.LogicalSize(900, 600));
  await current.setMaxSize(null);
  await current.setSizeConstraints({ minWidth: 900, maxHeight: { Physical: 2000 } });
  await current.setPosition(new dpi.PhysicalPosition(0, 0));
  await current.setBackgroundColor('#0f0');
  await current.setBackgroundColor([0, 255, 0, 128]);
  await current.setEffects({ effects: [ombrelWindow.Effect.Sidebar], state: ombrelWindow.EffectState.Active });
  await current.clearEffects();
  await current.setProgressBar({ status: ombrelWindow.ProgressBarStatus.Normal, progress: 40 });
  await current.requestUserAttention(ombrelWindow.UserAttentionType.Critical);
  await current.setCursorIcon('notAllowed');
  await current.startResizeDragging('SouthEast');
  await current.setTheme(null);

  const unlisten = await current.onCloseRequested(async (closing) => {
    if (!(await current.isFocused())) closing.preventDefault();
  });
  const unresize = await current.onResized(({ payload }) => console.log(payload.width));
  const undrop = await current.onDragDropEvent(({ payload }) => {
    if (payload.type === 'drop') console.log(payload.paths.join(', '), payload.position.x);
  });
  const unscale = await current.onScaleChanged(({ payload }) => console.log(payload.scaleFactor));
  unlisten();
  unresize();
  undrop();
  unscale();

  const settings = new ombrelWindow.Window('settings', { width: 600, height: 400, parent: current, center: true });
  await settings.once('ombrel://created', () => settings.show());
}

async function webviews(): Promise<void> {
  const view = webview.getCurrentWebview();
  await view.setZoom(1.2);
  await view.setBackgroundColor({ red: 0, green: 0, blue: 0, alpha: 0 });
  console.log(view.window.label, await view.position(), (await view.size()).height);
  console.log((await webview.getAllWebviews()).map((v) => v.label), await webview.Webview.getByLabel('main'));
  await view.clearAllBrowsingData();

  const help = new webviewWindow.WebviewWindow('help', { url: 'https://app.varnek.io/help', width: 800 });
  await help.once('ombrel://error', ({ payload }) => console.error(payload));
  const same = webviewWindow.getCurrentWebviewWindow();
  await same.setZoom(1);
  await same.setTitle(await same.title());
  console.log((await webviewWindow.getAllWebviewWindows()).length);
}

async function events(): Promise<void> {
  const stop = await event.listen<{ id: number }>('order-updated', ({ payload, id }) => console.log(payload.id, id));
  await event.once(event.OmbrelEvent.WINDOW_FOCUS, () => console.log('focus'), { target: 'main' });
  await event.emit('order-updated', { id: 1 });
  await event.emitTo({ kind: 'Window', label: 'main' }, 'order-updated', { id: 2 });
  stop();
}

async function menus(): Promise<void> {
  const quit = await menu.PredefinedMenuItem.new({ item: 'Quit' });
  const about = await menu.PredefinedMenuItem.new({ item: { About: { name: 'Varnek', authors: ['Varnek'] } } });
  const dark = await menu.CheckMenuItem.new({ text: 'Dark', checked: true, action: (id) => console.log(id) });
  const home = await menu.IconMenuItem.new({ text: 'Home', icon: menu.NativeIcon.Home, accelerator: 'Ctrl+H' });
  const view = await menu.Submenu.new({ text: 'View', items: [dark, { text: 'Reload', action: () => location.reload() }] });
  const bar = await menu.Menu.new({ items: [view, home, about, quit] });
  const previous = await bar.setAsAppMenu();
  await dark.setChecked(!(await dark.isChecked()));
  await home.setIcon(await image.Image.new(new Uint8Array(4), 1, 1));
  await view.append({ item: 'Separator' });
  const first = await bar.removeAt(0);
  if (first instanceof menu.Submenu) await first.setText('View');
  for (const item of await bar.items()) console.log(item.id, item.kind);
  await bar.popup({ x: 10, y: 10 }, 'main');
  const found = menu.itemFromKind([1, 'id', 'Check']);
  console.log(found.kind, previous?.id, (await menu.Menu.default()).rid);
  await (await menu.MenuItem.new({ text: 'Open' })).setAccelerator(null);
}

async function paths(): Promise<string> {
  const data = await path.appDataDir();
  const joined = await path.join(data, 'cache', '..', 'notes.txt');
  const resolved = await path.resolve(joined);
  console.log(path.sep(), path.delimiter(), await path.basename(resolved, '.txt'), await path.extname(resolved));
  console.log(await path.dirname(resolved), await path.isAbsolute(resolved), await path.normalize('./'));
  console.log(await path.homeDir(), await path.resolveResource('icons/a.png'), path.BaseDirectory.AppLog);
  return path.tempDir();
}

async function trayIcon(): Promise<void> {
  // Not built into this program: the call rejects as not found.
  await tray.TrayIcon.new({ tooltip: 'Varnek' }).then(
    (icon) => icon.setVisible(false),
    (error: unknown) => console.warn(error),
  );
}

async function processes(): Promise<void> {
  await shell.open('https://app.varnek.io/help');
  await shell.open('mailto:help@varnek.io', 'xdg-open');
  const command = shell.Command.create('ls', ['-l'], { cwd: '/tmp' });
  command.on('close', ({ code, signal }) => console.log(code, signal));
  command.on('error', (message) => console.error(message));
  command.stdout.on('data', (line) => console.log(line.trimEnd()));
  const child = await command.spawn();
  await child.write('input\n');
  await child.kill();
  const raw = shell.Command.create('cat', [], { encoding: 'raw' });
  const output = await raw.execute();
  console.log(output.stdout.reduce((a, b) => a + b, 0), output.code);
}

async function updates(): Promise<void> {
  const update = await updater.check({ headers: { 'X-Request-Tag': 'a' }, timeout: 30000 });
  if (!update) return;
  console.log(update.version, update.currentVersion, update.date, update.body);
  await update.download((progress) => {
    if (progress.event === 'Started') console.log(progress.data.contentLength);
    if (progress.event === 'Progress') console.log(progress.data.chunkLength);
  });
  await update.install();
  await update.close();
}

function testing(): void {
  mocks.mockWindows('main');
  mocks.mockConvertFileSrc('linux');
  mocks.mockIPC((cmd, args) => (cmd === 'plugin:app|name' ? 'Varnek' : args), { shouldMockEvents: true });
  mocks.clearMocks();
}

void Promise.all([about(), bridge(), geometry(), windows(), webviews(), events(), menus(), paths(), trayIcon(), processes(), updates()]);
testing();
