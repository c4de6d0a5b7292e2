// Runs the page scripts from their sources, in the order the web view installs them, in a bare
// node context with just enough of a browser for them to load. Template markers get fixed values
// (the native side renders the real ones). Used to read what the scripts define, never to test
// behaviour: tests/unit/scripts/ does that on the rendered scripts.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const root = path.resolve(__dirname, '../..');
const read = (file) => fs.readFileSync(path.join(root, file), 'utf8');

// Names the native side shares with the scripts, read from where they are defined.
function nativeName(constant) {
  const header = read('src/ombrel/scripts/scripts.h');
  const match = header.match(new RegExp(`${constant} =\\s*"([^"]*)"`));
  if (!match) throw new Error(`${constant} not found in src/ombrel/scripts/scripts.h`);
  return match[1];
}

function render(file, { values = {}, raws = {} } = {}) {
  return read(file)
    .replace(/__TEMPLATE_(\w+)__/g, (_, name) => {
      if (!(name in values)) throw new Error(`${file}: no value for __TEMPLATE_${name}__`);
      return JSON.stringify(values[name]);
    })
    .replace(/__RAW_(\w+)__/g, (_, name) => {
      if (!(name in raws)) throw new Error(`${file}: no text for __RAW_${name}__`);
      return raws[name];
    });
}

function bridgeScripts() {
  const os = { os_name: 'linux' };
  const listeners = {
    listeners_function_name: JSON.stringify(nativeName('kListenersFunctionName')),
    listeners_object_name: JSON.stringify(nativeName('kListenersObjectName')),
  };
  const unlisten = render('scripts/bridge/unlisten.js', {
    raws: { ...listeners, event: 'event', event_id: 'eventId' },
  });
  return [
    read('scripts/bridge/bootstrap.js'),
    render('scripts/bridge/transport.js', {
      values: { ...os, invoke_key: 'key', fetch_channel_data_command: 'fetch' },
      raws: { process_ipc_message_fn: read('scripts/bridge/process_ipc_message.js') },
    }),
    render('scripts/bridge/metadata.js', { raws: { window_label: '"main"', webview_label: '"main"' } }),
    render('scripts/bridge/init_bundle.js', {
      raws: {
        freeze_prototype: '',
        pattern_script: render('scripts/bridge/pattern.js', { values: { pattern: { pattern: 'brownfield' } } }),
        ipc_script: render('scripts/bridge/ipc.js', { values: { isolation_origin: '' } }),
        core_script: render('scripts/bridge/internals.js', { values: { ...os, protocol_scheme: 'http' } }),
        event_initialization_script: render('scripts/bridge/event_dispatch.js', { raws: listeners }),
      },
    }),
    render('scripts/bridge/event_plugin.js', {
      raws: { unregister_listener_function: `(event, eventId) => ${unlisten}` },
    }),
    render('scripts/bridge/path_constants.js', { values: { sep: '/', delimiter: ':' } }),
    render('scripts/bridge/ipc_main_world.js', { values: { event_name: 'ombrel-ipc-token' } }),
  ];
}

function behaviourScripts() {
  return [
    read('plugins/shell/link_click.js'),
    render('scripts/behaviour/drag.js', { values: { os_name: 'linux' } }),
    render('scripts/behaviour/zoom_hotkeys.js', { values: { os_name: 'linux' } }),
    read('scripts/behaviour/print.js'),
  ];
}

// The global API bundle as scripts/CMakeLists.txt joins it, then each plugin's page API.
function apiScripts() {
  const api = fs.readdirSync(path.join(root, 'scripts/api')).filter((f) => f.endsWith('.js')).sort();
  const plugin = (file) =>
    read('scripts/bundle/plugin_head.js') + read(file) + read('scripts/bundle/plugin_tail.js');
  return [
    [read('scripts/bundle/api_head.js'), ...api.map((f) => read(`scripts/api/${f}`)), read('scripts/bundle/api_tail.js')].join(''),
    plugin('plugins/shell/shell.js'),
    plugin('plugins/updater/updater.js'),
  ];
}

// The page's global object after every script ran, and the names the scripts added to it.
function loadPage() {
  const target = { addEventListener() {}, dispatchEvent() { return true; } };
  const context = vm.createContext({
    document: { ...target, readyState: 'complete' },
    addEventListener() {},
    EventTarget: class {
      dispatchEvent() { return true; }
    },
    CustomEvent: class {},
    Headers,
    fetch: () => new Promise(() => {}),
    crypto: { getRandomValues: (array) => array },
    setInterval,
    clearInterval,
    console,
  });
  const global = vm.runInContext('globalThis', context);
  global.window = global;
  const before = new Set(Object.getOwnPropertyNames(global));
  for (const script of [...bridgeScripts(), ...behaviourScripts(), ...apiScripts()]) {
    vm.runInContext(script, context);
  }
  const added = Object.getOwnPropertyNames(global).filter((name) => !before.has(name));
  return { global, added };
}

module.exports = { loadPage, root };
