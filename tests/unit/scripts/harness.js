// Runs the rendered page scripts in fresh node contexts with a small fake of the browser.
// Usage: node harness.js <directory of rendered scripts> <scenario>
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const [dir, scenarioName] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(dir, name), 'utf8');
const manifest = JSON.parse(read('manifest.json'));

const flush = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setImmediate(resolve));
};
const sameJson = (actual, expected, message) =>
  assert.equal(JSON.stringify(actual), JSON.stringify(expected), message);
const isArrayBuffer = (value) => Object.prototype.toString.call(value) === '[object ArrayBuffer]';

class FakeTarget {
  listeners = new Map();

  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }

  fire(type, event) {
    for (const listener of this.listeners.get(type) || []) listener(event);
  }
}

function reply(body, headers) {
  return Promise.resolve(new Response(body, { headers }));
}
const okJson = (value) =>
  reply(JSON.stringify(value), { 'Ombrel-Response': 'ok', 'Content-Type': 'application/json' });

// A page with the bridge installed in the order the web view installs it.
function newPage({ readyState = 'complete', bundle = 'init_bundle.js', extra = [] } = {}) {
  const log = { fetches: [], posted: [], warnings: [], errors: [] };
  const document = new FakeTarget();
  document.readyState = readyState;
  document.body = new FakeTarget();
  const windowEvents = new FakeTarget();
  let nextRandom = 1000;
  // `randoms`: values the page's random source gives first.
  const page = { log, document, windowEvents, respond: () => okJson(null), randoms: [] };
  const context = vm.createContext({
    console: {
      warn: (...args) => log.warnings.push(args.map(String).join(' ')),
      error: (...args) => log.errors.push(args.map(String).join(' ')),
      log: console.log,
    },
    setInterval,
    clearInterval,
    setTimeout,
    clearTimeout,
    Headers,
    document,
    crypto: {
      getRandomValues(array) {
        array[0] = page.randoms.length ? page.randoms.shift() : nextRandom++;
        return array;
      },
    },
    // Reads the headers as the engine does, so `headers` is what goes on the wire.
    fetch: (url, init) => {
      log.fetches.push({ url, init, headers: new Headers(init.headers) });
      return page.respond(url, init);
    },
    addEventListener: (type, listener) => windowEvents.addEventListener(type, listener),
  });
  page.window = vm.runInContext('globalThis', context);
  page.window.window = page.window;
  page.window.ipc = Object.freeze({ postMessage: (text) => log.posted.push(JSON.parse(text)) });
  page.run = (code) => vm.runInContext(code, context);
  const plugin = (name) => `(function () { ${read(name)} })();`;
  const scripts = [
    read('bootstrap.js'),
    read('transport.js'),
    read('metadata.js'),
    read(bundle),
    plugin('link_click.js'),
    plugin('path_constants.js'),
    plugin('event_plugin.js'),
    plugin('drag.js'),
    plugin('print.js'),
    read('global_api.js'),
    read('shell.js'),
    read('updater.js'),
    ...extra.map(read),
  ];
  scripts.forEach((text, i) => vm.runInContext(text, context, { filename: `script-${i}.js` }));
  page.internals = page.window.__OMBREL_INTERNALS__;
  page.api = page.window.__OMBREL__;
  page.lastCall = () => {
    const { url, init } = log.fetches[log.fetches.length - 1];
    return { cmd: decodeURIComponent(url.slice('ipc://localhost/'.length)), args: JSON.parse(init.body) };
  };
  return page;
}

const scenarios = {
  async invoke_over_scheme() {
    const page = newPage();
    page.respond = () => okJson({ answer: 42 });
    const result = await page.internals.invoke('plugin:window|start_dragging', undefined, {
      headers: { 'Ombrel-Invoke-Key': 'forged', 'X-Extra': '1' },
    });
    sameJson(result, { answer: 42 });
    const { url, init, headers } = page.log.fetches[0];
    assert.equal(url, 'ipc://localhost/plugin%3Awindow%7Cstart_dragging');
    assert.equal(init.method, 'POST');
    assert.equal(init.body, '{}');
    assert.equal(headers.get('content-type'), 'application/json');
    assert.equal(headers.get('ombrel-invoke-key'), manifest.invokeKey);
    assert.equal(headers.get('x-extra'), '1');
    assert.match(headers.get('ombrel-callback'), /^\d+$/);
    assert.match(headers.get('ombrel-error'), /^\d+$/);
    assert.notEqual(headers.get('ombrel-callback'), headers.get('ombrel-error'));
    assert.equal(page.internals.callbacks.size, 0, 'a settled call leaves no callbacks');

    const replies = [
      { headers: { 'Ombrel-Response': 'error', 'Content-Type': 'text/plain' }, body: 'boom', rejects: 'boom' },
      { headers: { 'Ombrel-Response': 'error', 'Content-Type': 'application/json' }, body: '"not allowed"', rejects: 'not allowed' },
      { headers: { 'Ombrel-Response': 'ok', 'Content-Type': 'text/plain' }, body: 'hi', resolves: 'hi' },
      { headers: { 'Ombrel-Response': 'ok', 'Content-Type': 'application/json; charset=utf-8' }, body: '{}', buffer: true },
      { headers: { 'Ombrel-Response': 'ok' }, body: 'raw', buffer: true },
      { headers: { 'Content-Type': 'application/json' }, body: '"no verdict"', rejects: 'no verdict' },
    ];
    for (const r of replies) {
      page.respond = () => reply(r.body, r.headers);
      const outcome = await page.internals.invoke('x').then(
        (value) => ({ value }),
        (error) => ({ error }),
      );
      const label = JSON.stringify(r.headers);
      if (r.rejects !== undefined) assert.equal(outcome.error, r.rejects, label);
      if (r.resolves !== undefined) assert.equal(outcome.value, r.resolves, label);
      if (r.buffer) assert.ok(isArrayBuffer(outcome.value), label);
    }
    assert.equal(page.internals.callbacks.size, 0);

    page.respond = () => okJson(null);
    const bytes = page.run('new Uint8Array([1, 2, 255])');
    await page.internals.invoke('raw', bytes);
    const raw = page.log.fetches[page.log.fetches.length - 1];
    assert.equal(raw.init.body, bytes, 'a byte payload is the request body itself');
    assert.equal(raw.headers.get('content-type'), 'application/octet-stream');
    assert.equal(page.log.posted.length, 0);
  },

  async callback_ids() {
    // A drawn id that is still in use is drawn again: both callbacks stay reachable.
    const page = newPage();
    const heard = [];
    page.randoms = [7, 7, 7, 8];
    const first = page.internals.transformCallback((value) => heard.push(['first', value]));
    const second = page.internals.transformCallback((value) => heard.push(['second', value]));
    assert.deepEqual([first, second], [7, 8]);
    page.internals.runCallback(7, 1);
    page.internals.runCallback(8, 2);
    sameJson(heard, [['first', 1], ['second', 2]]);
  },

  async fallback_after_scheme_failure() {
    const page = newPage();
    page.respond = () => Promise.reject(new TypeError('blocked'));
    const first = page.internals.invoke('plugin:shell|open', { path: 'https://ab' });
    await flush();
    assert.equal(page.log.fetches.length, 1);
    assert.ok(
      page.log.warnings.some((w) =>
        w.startsWith('IPC custom protocol failed, Ombrel will now use the postMessage interface instead'),
      ),
    );
    const message = page.log.posted[0];
    assert.equal(message.cmd, 'plugin:shell|open');
    sameJson(message.payload, { path: 'https://ab' });
    assert.equal(message.options.customProtocolIpcBlocked, true);
    assert.equal(message.__OMBREL_INVOKE_KEY__, manifest.invokeKey);
    page.internals.runCallback(message.callback, 'opened');
    assert.equal(await first, 'opened');

    // Every later call of the document, channel fetches included, skips the scheme.
    page.internals.invoke(manifest.channelFetchCommand, null, { headers: { 'Ombrel-Channel-Id': '7' } });
    page.internals.invoke('bytes', { data: page.run('new Uint8Array([1, 2, 255])') });
    page.internals.invoke('buffer', page.run('new Uint8Array([9]).buffer'));
    await flush();
    assert.equal(page.log.fetches.length, 1);
    const [fetchMessage, bytesMessage, bufferMessage] = page.log.posted.slice(1);
    assert.equal(fetchMessage.cmd, manifest.channelFetchCommand);
    sameJson(fetchMessage.options, { headers: { 'Ombrel-Channel-Id': '7' }, customProtocolIpcBlocked: true });
    assert.equal(fetchMessage.payload, null);
    sameJson(bytesMessage.payload, { data: [1, 2, 255] });
    sameJson(bufferMessage.payload, [9]);

    // A page that replaces serialisation or fetch afterwards never sees the key.
    const seen = [];
    page.window.JSON.stringify = ((original) => (value, ...rest) => {
      seen.push(value);
      return original(value, ...rest);
    })(page.window.JSON.stringify);
    page.internals.invoke('late', { a: 1 });
    await flush();
    assert.ok(seen.length > 0 && seen.every((value) => !('__OMBREL_INVOKE_KEY__' in Object(value))));
    assert.equal(page.log.posted[4].__OMBREL_INVOKE_KEY__, manifest.invokeKey);
  },

  async headers_prototype_never_sees_the_key() {
    // The page replaces every Headers method before calling; none may ever run on the key.
    const page = newPage();
    const names = ['entries', 'keys', 'values', 'forEach', 'get', 'has', 'set', 'append', Symbol.iterator];
    const originals = names.map((name) => Headers.prototype[name]);
    const seen = [];
    for (const [i, name] of names.entries()) {
      Headers.prototype[name] = function (...args) {
        seen.push(this);
        return Reflect.apply(originals[i], this, args);
      };
    }
    await page.internals.invoke('plain');
    await page.internals.invoke('extra', undefined, { headers: page.run("new Headers({ 'X-Extra': '1' })") });
    await page.internals.invoke('extra', undefined, { headers: { 'Content-Type': 'text/plain', 'X-Extra': '2' } });
    names.forEach((name, i) => (Headers.prototype[name] = originals[i]));

    assert.ok(seen.length > 0, "the caller's own headers are read through the page's methods");
    for (const headers of seen) assert.equal(headers.get('ombrel-invoke-key'), null);
    const wire = page.log.fetches.map(({ headers }) => headers);
    for (const headers of wire) assert.equal(headers.get('ombrel-invoke-key'), manifest.invokeKey);
    assert.equal(wire[1].get('x-extra'), '1');
    assert.equal(wire[2].get('x-extra'), '2');
    assert.equal(wire[2].get('content-type'), 'application/json', 'the call sets its own content type');
  },

  async fetch_is_captured_at_load() {
    const page = newPage();
    const spied = [];
    page.window.fetch = (...args) => spied.push(args);
    page.respond = () => okJson(1);
    assert.equal(await page.internals.invoke('x'), 1);
    assert.equal(spied.length, 0);
    assert.equal(page.log.fetches.length, 1);
  },

  async process_ipc_message() {
    const page = newPage();
    const processIpcMessage = page.run(`(${read('process_ipc_message.js')})`);
    for (const expression of ['new ArrayBuffer(4)', 'new Uint8Array([1])', 'new DataView(new ArrayBuffer(2))', '[1, 2]']) {
      const message = page.run(expression);
      const { contentType, data } = processIpcMessage(message);
      assert.equal(contentType, 'application/octet-stream', expression);
      assert.equal(data, message, expression);
    }
    const { contentType, data } = processIpcMessage(
      page.run(`({
        map: new Map([['k', 1]]),
        bytes: new Uint8Array([1, 2]),
        buffer: new Uint8Array([3]).buffer,
        custom: { __OMBREL_TO_IPC_KEY__() { return 'custom'; } },
        inherited: new (class { __OMBREL_TO_IPC_KEY__() { return { via: 'class' }; } })(),
        none: null,
      })`),
    );
    assert.equal(contentType, 'application/json');
    assert.equal(
      data,
      '{"map":{"k":1},"bytes":[1,2],"buffer":[3],"custom":"custom","inherited":{"via":"class"},"none":null}',
    );
  },

  async metadata_and_constants() {
    const page = newPage();
    assert.equal(page.internals.metadata.currentWindow.label, manifest.windowLabel);
    assert.equal(page.internals.metadata.currentWebview.label, manifest.webviewLabel);
    assert.equal(page.internals.__OMBREL_PATTERN__.pattern, 'brownfield');
    assert.ok(Object.isFrozen(page.internals.__OMBREL_PATTERN__));
    sameJson(page.internals.plugins.path, { sep: '/', delimiter: ':' });
    assert.equal(page.api.path.sep(), '/');
    assert.equal(page.window.isOmbrel, true);
    assert.equal(page.internals.convertFileSrc('/a b'), 'asset://localhost/%2Fa%20b');
    // The bridge's properties cannot be replaced by page code.
    for (const [object, name] of [[page.window, '__OMBREL_INTERNALS__'], [page.internals, 'invoke'], [page.internals, 'ipc']]) {
      const descriptor = Object.getOwnPropertyDescriptor(object, name);
      assert.equal(descriptor.writable, false, name);
      assert.equal(descriptor.configurable, false, name);
    }
    assert.equal(page.run('Object.isFrozen(Object.prototype)'), false);
  },

  async freeze_prototype() {
    const page = newPage({ bundle: 'init_bundle_frozen.js' });
    assert.equal(page.run('Object.isFrozen(Object.prototype)'), true);
    page.respond = () => okJson('still works');
    assert.equal(await page.internals.invoke('x'), 'still works');
  },

  async channel_order() {
    const page = newPage();
    const { Channel } = page.api.core;
    const got = [];
    const channel = new Channel((message) => got.push(message));
    assert.equal(JSON.stringify({ c: channel }), `{"c":"__CHANNEL__:${channel.id}"}`);

    const send = (envelope) => page.internals.runCallback(channel.id, envelope);
    send({ message: 'b', index: 1 });
    send({ message: 'c', index: 2 });
    send({ end: true, index: 3 });
    sameJson(got, []);
    assert.ok(page.internals.callbacks.has(channel.id), 'the end waits for the missing message');
    send({ message: 'a', index: 0 });
    sameJson(got, ['a', 'b', 'c']);
    assert.ok(!page.internals.callbacks.has(channel.id));

    const silent = new Channel();
    page.internals.runCallback(silent.id, { end: true, index: 0 });
    assert.ok(!page.internals.callbacks.has(silent.id));

    await page.internals.invoke('plugin:x|stream', { onEvent: channel });
    assert.equal(page.log.fetches[0].init.body, `{"onEvent":"__CHANNEL__:${channel.id}"}`);
  },

  async link_click() {
    const anchor = (href, target, parentElement = null) => ({
      matches: (selector) => selector === 'a',
      href,
      target,
      parentElement,
    });
    const span = (parentElement) => ({ matches: () => false, parentElement });
    const cases = [
      { name: 'https _blank', element: anchor('https://example.com/a', '_blank'), taken: true },
      { name: 'http _blank', element: anchor('http://example.com/', '_blank'), taken: true },
      { name: 'mailto _blank', element: anchor('mailto:someone@example.com', '_blank'), taken: true },
      { name: 'tel _blank', element: anchor('tel:123', '_blank'), taken: true },
      { name: 'inside a link', element: span(span(anchor('https://example.com/n', '_blank'))), taken: true },
      { name: 'https _self', element: anchor('https://example.com/a', '_self'), taken: false },
      { name: 'https no target', element: anchor('https://example.com/a', ''), taken: false },
      { name: 'ftp _blank', element: anchor('ftp://example.com/f', '_blank'), taken: false },
      { name: 'empty href', element: anchor('', '_blank'), taken: false },
      { name: 'no link', element: span(null), taken: false },
      {
        name: 'first link decides',
        element: anchor('https://example.com/in', '_self', anchor('https://example.com/out', '_blank')),
        taken: false,
      },
    ];
    const page = newPage();
    for (const c of cases) {
      const before = page.log.fetches.length;
      const event = { target: c.element, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } };
      page.document.body.fire('click', event);
      await flush();
      assert.equal(event.defaultPrevented, c.taken, c.name);
      assert.equal(page.log.fetches.length - before, c.taken ? 1 : 0, c.name);
      if (c.taken) {
        let link = c.element;
        while (!link.matches('a')) link = link.parentElement;
        sameJson(page.lastCall(), { cmd: 'plugin:shell|open', args: { path: link.href } }, c.name);
      }
    }

    const loading = newPage({ readyState: 'loading' });
    assert.equal(loading.document.body.listeners.size, 0);
    loading.document.fire('DOMContentLoaded', {});
    assert.equal(loading.document.body.listeners.get('click').length, 1);
  },

  async events() {
    const page = newPage();
    let nextEventId = 0;
    page.respond = (url) => okJson(url.endsWith('listen') && !url.endsWith('unlisten') ? nextEventId++ : null);
    const got = [];
    const unlisten = await page.api.event.listen('my-app/event_1', (e) => got.push(e), { target: 'main' });
    const { args } = page.lastCall();
    sameJson(args.target, { kind: 'AnyLabel', label: 'main' });

    // What the native listen and emit scripts do.
    const registry = page.run('Object.create(null)');
    page.window[manifest.listenersObjectName] = registry;
    registry['my-app/event_1'] = page.run('Object.create(null)');
    registry['my-app/event_1'][0] = { target: args.target, handlerId: args.handler };
    page.run(
      `(function () { const fn = window['${manifest.listenersFunctionName}']; fn && fn({event: 'my-app/event_1', payload: {x: 1}}, [0, 5]) })()`,
    );
    sameJson(got, [{ event: 'my-app/event_1', payload: { x: 1 }, id: 0 }]);

    await unlisten();
    assert.ok(!page.internals.callbacks.has(args.handler));
    sameJson(page.lastCall(), { cmd: 'plugin:event|unlisten', args: { event: 'my-app/event_1', eventId: 0 } });

    // once drops its callback before the handler runs.
    let registeredDuringHandler;
    await page.api.event.once('x', (e) => {
      registeredDuringHandler = page.internals.callbacks.has(handler);
    });
    const handler = page.lastCall().args.handler;
    sameJson(page.lastCall().args.target, { kind: 'Any' });
    registry.x = page.run('Object.create(null)');
    registry.x[1] = { target: { kind: 'Any' }, handlerId: handler };
    page.window[manifest.listenersFunctionName]({ event: 'x', payload: null }, [1]);
    assert.equal(registeredDuringHandler, false);
  },

  async zoom() {
    const hotkeys = (page, key, times, extra = { ctrlKey: true }) => {
      for (let i = 0; i < times; i++) page.windowEvents.fire('keydown', { key, ...extra });
    };
    const lastZoom = (page) => page.lastCall().args.value;
    const page = newPage({ extra: ['zoom.js'] });
    hotkeys(page, '+', 50);
    await flush();
    assert.equal(page.log.fetches.length, 50);
    assert.equal(lastZoom(page), 10);
    hotkeys(page, '-', 60);
    await flush();
    assert.equal(lastZoom(page), 0.2);
    hotkeys(page, '0', 1);
    hotkeys(page, 'a', 1);
    hotkeys(page, '=', 1, { metaKey: true });
    await flush();
    assert.equal(page.log.fetches.length, 111);
    sameJson(page.lastCall(), { cmd: 'plugin:webview|set_webview_zoom', args: { value: 1 } });

    const mac = newPage({ extra: ['zoom_macos.js'] });
    hotkeys(mac, '=', 1, { ctrlKey: true });
    hotkeys(mac, '=', 1, { metaKey: true });
    await flush();
    assert.equal(mac.log.fetches.length, 1);
    assert.equal(lastZoom(mac), 1.2);
  },

  async api_wrappers() {
    const page = newPage();
    page.respond = (url) => okJson(url.includes('menu') ? [5, 'item-id'] : null);
    const { dpi, window: win, webviewWindow, path, app, menu } = page.api;
    const label = manifest.windowLabel;
    const cases = [
      [() => win.getCurrentWindow().setSize(new dpi.LogicalSize(1, 2)), 'plugin:window|set_size', { label, value: { Logical: { width: 1, height: 2 } } }],
      [() => win.getCurrentWindow().setPosition(new dpi.PhysicalPosition(3, 4)), 'plugin:window|set_position', { label, value: { Physical: { x: 3, y: 4 } } }],
      [() => win.getCurrentWindow().requestUserAttention(1), 'plugin:window|request_user_attention', { label, value: { type: 'Critical' } }],
      [() => win.getCurrentWindow().setIcon(page.run('new Uint8Array([1, 2])')), 'plugin:window|set_icon', { label, value: [1, 2] }],
      [() => win.getCurrentWindow().isMaximized(), 'plugin:window|is_maximized', { label }],
      [() => webviewWindow.getCurrentWebviewWindow().close(), 'plugin:window|close', { label: manifest.webviewLabel }],
      [() => webviewWindow.getCurrentWebviewWindow().setZoom(2), 'plugin:webview|set_webview_zoom', { label: manifest.webviewLabel, value: 2 }],
      [() => path.join('a', 'b'), 'plugin:path|join', { paths: ['a', 'b'] }],
      [() => path.appDataDir(), 'plugin:path|resolve_directory', { directory: 14 }],
      [() => app.setTheme('dark'), 'plugin:app|set_app_theme', { theme: 'dark' }],
      [() => page.window.__OMBREL__.shell.open('https://ab', 'firefox'), 'plugin:shell|open', { path: 'https://ab', with: 'firefox' }],
      [() => page.window.print(), 'plugin:webview|print', {}],
    ];
    for (const [call, cmd, args] of cases) {
      await call();
      sameJson(page.lastCall(), { cmd, args }, cmd);
    }

    const item = await menu.MenuItem.new({ text: 'A', action: () => {} });
    const created = page.lastCall().args;
    assert.equal(created.kind, 'MenuItem');
    sameJson(created.options, { text: 'A' });
    assert.match(created.handler, /^__CHANNEL__:\d+$/);
    assert.equal(item.rid, 5);
    await (await menu.Menu.new()).append([item, { text: 'B', items: [] }]);
    sameJson(page.lastCall().args.items, [[5, 'MenuItem'], { text: 'B', items: [] }]);

    // The object's own creation is reported on the page, after the native answer.
    const reports = [];
    page.respond = () => reply('"label taken"', { 'Ombrel-Response': 'error', 'Content-Type': 'application/json' });
    const w = new win.Window('other', { parent: win.getCurrentWindow() });
    await w.once('ombrel://error', (e) => reports.push(e));
    await flush();
    sameJson(page.lastCall(), { cmd: 'plugin:window|create', args: { options: { parent: label, label: 'other' } } });
    sameJson(reports, [{ event: 'ombrel://error', id: -1, payload: 'label taken' }]);
  },

  async plugin_apis() {
    const page = newPage();
    const { updater, shell } = page.api;
    page.respond = () => okJson(null);
    assert.equal(await updater.check({ headers: { 'X-Request-Tag': 'a' }, timeout: 5 }), null);
    sameJson(page.lastCall(), { cmd: 'plugin:updater|check', args: { headers: [['x-request-tag', 'a']], timeout: 5 } });

    page.respond = () => okJson({ rid: 9, currentVersion: '1.3.0', version: '1.4.0', date: null, body: 'notes', rawJson: {} });
    const update = await updater.check();
    assert.equal(update.available, true);
    assert.equal(update.version, '1.4.0');
    assert.equal(update.rid, 9);
    const calls = page.log.fetches.length;
    await assert.rejects(update.install(), { message: 'Update.install called before Update.download' });
    assert.equal(page.log.fetches.length, calls);

    page.respond = () => okJson(7);
    const command = shell.Command.create('ls', '-l');
    const child = await command.spawn();
    assert.equal(child.pid, 7);
    const { args } = page.lastCall();
    assert.equal(args.program, 'ls');
    sameJson(args.args, ['-l']);
    const channelId = Number(args.onEvent.slice('__CHANNEL__:'.length));
    const seen = [];
    command.stdout.on('data', (line) => seen.push(['stdout', line]));
    command.on('close', (payload) => seen.push(['close', payload]));
    page.internals.runCallback(channelId, { message: { event: 'Stdout', payload: 'a\n' }, index: 0 });
    page.internals.runCallback(channelId, { message: { event: 'Terminated', payload: { code: 0, signal: null } }, index: 1 });
    sameJson(seen, [['stdout', 'a\n'], ['close', { code: 0, signal: null }]]);
    await child.kill();
    sameJson(page.lastCall(), { cmd: 'plugin:shell|kill', args: { cmd: 'killChild', pid: 7 } });
  },

  async ipc_bridge() {
    const posted = [];
    class DomTarget {
      listeners = [];
      addEventListener(type, listener) {
        this.listeners.push({ type, listener });
      }
      dispatchEvent(event) {
        for (const { type, listener } of this.listeners) {
          if (type === event.type && !event.stopped) listener(event);
        }
        return true;
      }
    }
    class FakeCustomEvent {
      constructor(type, init) {
        this.type = type;
        this.detail = init ? init.detail : null;
      }
      stopImmediatePropagation() {
        this.stopped = true;
      }
    }
    const document = new DomTarget();
    const dispatch = DomTarget.prototype.dispatchEvent;
    const world = (extra) => {
      const context = vm.createContext({ document, EventTarget: DomTarget, CustomEvent: FakeCustomEvent, ...extra });
      const global = vm.runInContext('globalThis', context);
      global.window = global;
      if (!('top' in extra)) global.top = global;
      return { global, run: (code) => vm.runInContext(code, context) };
    };
    const handlers = (sink) => ({ messageHandlers: { ipc: { postMessage: (text) => sink.push(text) } } });

    const main = world({ location: { href: 'https://spoofed.example/' } });
    main.run(read('ipc_main_world.js'));
    const isolated = world({ location: { href: 'https://app.example/home?x=1' }, webkit: handlers(posted) });
    isolated.run(read('ipc_isolated_world.js'));
    const frameSink = [];
    const frame = world({ location: { href: 'https://frame.example/' }, webkit: handlers(frameSink), top: {} });
    frame.run(read('ipc_isolated_world.js'));

    // The frame's own URL, then the page's text after the first newline, whatever that text holds.
    main.run("window.ipc.postMessage('https://spoofed.example/\\nhello')");
    sameJson(posted, ['https://app.example/home?x=1\nhttps://spoofed.example/\nhello']);
    assert.equal(frameSink.length, 0, 'a sub-frame never posts');

    // The page can neither replace the posting end nor learn the event name from it.
    main.run("try { window.ipc = { postMessage() {} }; window.ipc.postMessage = () => {}; } catch {}");
    main.run("EventTarget.prototype.dispatchEvent = function () { throw new Error('hooked'); }");
    main.run("window.ipc.postMessage('second')");
    assert.equal(posted[1], 'https://app.example/home?x=1\nsecond');
    assert.ok(main.run('Object.isFrozen(window.ipc) && !Object.getOwnPropertyDescriptor(window, "ipc").configurable'));
    assert.ok(!main.run('window.ipc.postMessage.toString()').includes(manifest.ipcToken));

    // Events that do not carry a string are not the bridge's.
    const [{ type }] = document.listeners;
    dispatch.call(document, new FakeCustomEvent(type, { detail: { message: 'x' } }));
    assert.equal(posted.length, 2);
  },

  async ipc_message_passes_no_page_hook() {
    // The posted text carries the invoke key: globals the page replaces later never see it.
    class Target {
      dispatchEvent(event) {
        this.last = event;
        return true;
      }
    }
    const document = new Target();
    const context = vm.createContext({ document, EventTarget: Target, CustomEvent: class {
      constructor(type, init) {
        this.detail = init.detail;
      }
    } });
    vm.runInContext('globalThis.window = globalThis', context);
    vm.runInContext(read('ipc_main_world.js'), context);
    const seen = [];
    context.seen = seen;
    vm.runInContext(`
      String = ((original) => (value) => (seen.push(value), original(value)))(String);
      Reflect.apply = () => seen.push('apply');
      window.ipc.postMessage('{"__OMBREL_INVOKE_KEY__":"k"}');`, context);
    assert.equal(document.last.detail, '{"__OMBREL_INVOKE_KEY__":"k"}');
    sameJson(seen, []);
  },
};

const scenario = scenarios[scenarioName];
if (!scenario) {
  console.error(`unknown scenario ${scenarioName}`);
  process.exit(2);
}
scenario().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
