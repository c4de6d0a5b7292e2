// Writes the generated parts of docs/pages.md, each between
//   <!-- generated: NAME (tools/pages-doc) -->  and  <!-- end generated -->
// from the build-time context (config/varnek.conf.json), the page scripts and the plugins'
// command tables (printed by the command_tables program); the rest of the file is written by hand. With --check it writes
// nothing and fails when a generated part is stale, or when an error text quoted in the
// "Errors" section is not (any longer) a text of the native sources.
// Usage: node tools/pagekit/docs.js [--check] --command-tables PROGRAM
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '../..');
const docPath = path.join(root, 'docs/pages.md');
const read = (file) => fs.readFileSync(path.join(root, file), 'utf8');
const walk = (dir, ext) =>
  fs.readdirSync(path.join(root, dir), { withFileTypes: true }).flatMap((entry) => {
    const rel = path.join(dir, entry.name);
    if (entry.isDirectory()) return walk(rel, ext);
    return entry.name.endsWith(ext) ? [rel] : [];
  });

// The commands each plugin serves, as its command table names them: the output of the
// command_tables program (built beside the tests; tools/pages-doc builds it), given as
// --command-tables PROGRAM [ARGUMENTS...], last on the line.
function servedCommands() {
  // The rest of the line is the command: a cross build puts its emulator before the program.
  const at = process.argv.indexOf('--command-tables');
  const [program, ...args] = at >= 0 ? process.argv.slice(at + 1) : [];
  if (!program) {
    console.error('usage: node tools/pagekit/docs.js [--check] --command-tables PROGRAM...');
    process.exit(2);
  }
  const tables = JSON.parse(execFileSync(program, args, { encoding: 'utf8' }));
  return new Map(Object.entries(tables).map(([plugin, names]) => [plugin, new Set(names)]));
}
const servedTables = servedCommands();

const context = JSON.parse(read('config/varnek.conf.json'));
const grants = context.capabilities.grants.map((grant) => ({
  name: grant.context === 'local' ? 'local' : `remote ${grant.context.remote}`,
  label: grant.context === 'local' ? 'the program\'s own pages (`ombrel://localhost`)' : `pages of \`${grant.context.remote}\``,
  windows: grant.windows,
  commands: new Set(grant.commands),
}));

// Every command the page scripts send, with the script that sends it.
function scriptCommands() {
  const found = new Map();
  const add = (plugin, command, file) => {
    const key = `plugin:${plugin}|${command}`;
    if (!found.has(key)) found.set(key, new Set());
    found.get(key).add(file);
  };
  const files = [...walk('scripts', '.js'), ...walk('plugins', '.js')];
  for (const file of files) {
    const text = read(file);
    for (const [, plugin, command] of text.matchAll(/plugin:(\w+)\|(\w+)/g)) add(plugin, command, file);
    // Namespaces that name their commands through one helper, `command(name, args)`.
    const helper = text.match(/const command = \(name, args\) => invoke\(`plugin:(\w+)\|\$\{name\}`/);
    if (!helper) continue;
    for (const [, command] of text.matchAll(/command\(\s*'(\w+)'/g)) add(helper[1], command, file);
    // ... and through tables of method name to command name.
    for (const [, table] of text.matchAll(/const \w+Commands = \{([^}]*)\}/g)) {
      for (const [, command] of table.matchAll(/:\s*'(\w+)'/g)) add(helper[1], command, file);
    }
  }
  return found;
}

function served(plugin, command) {
  return servedTables.get(plugin)?.has(command) ?? false;
}

function grantsPart() {
  const lines = [];
  for (const grant of grants) {
    lines.push(`**${grant.label}** in the window${grant.windows.length > 1 ? 's' : ''} ${grant.windows.map((w) => `\`${w}\``).join(', ')}:`, '');
    const byPlugin = new Map();
    for (const command of grant.commands) {
      const [, plugin, name] = command.match(/^plugin:(\w+)\|(\w+)$/);
      if (!byPlugin.has(plugin)) byPlugin.set(plugin, []);
      byPlugin.get(plugin).push(name);
    }
    for (const [plugin, names] of [...byPlugin].sort()) {
      lines.push(`- \`${plugin}\`: ${names.sort().map((n) => `\`${n}\``).join(', ')}`);
    }
    lines.push('');
  }
  lines.push('Any other page, window or command: "Command {} not allowed by ACL".');
  return lines.join('\n');
}

function commandsPart() {
  const sent = scriptCommands();
  const all = new Set([...sent.keys(), ...grants.flatMap((g) => [...g.commands])]);
  const rows = [...all]
    .map((key) => key.match(/^plugin:(\w+)\|(\w+)$/).slice(1))
    .filter(([plugin]) => !plugin.startsWith('__'))
    .sort(([a, x], [b, y]) => a.localeCompare(b) || x.localeCompare(y));
  const header = ['Command', 'On Linux', ...grants.map((g) => g.name), 'Sent by'];
  const lines = [`| ${header.join(' | ')} |`, `|${header.map(() => ' --- ').join('|')}|`];
  for (const [plugin, command] of rows) {
    const key = `plugin:${plugin}|${command}`;
    const by = [...(sent.get(key) || [])].map((f) => `\`${f}\``).join(', ') || '-';
    const cells = [
      `\`${key}\``,
      served(plugin, command) ? 'served' : 'not found',
      ...grants.map((g) => (g.commands.has(key) ? 'yes' : '-')),
      by,
    ];
    lines.push(`| ${cells.join(' | ')} |`);
  }
  return lines.join('\n');
}

const parts = { grants: grantsPart, commands: commandsPart };

function regenerate(text) {
  return text.replace(
    /(<!-- generated: (\w+) \(tools\/pages-doc\) -->\n)[\s\S]*?(<!-- end generated -->)/g,
    (_, open, name, close) => {
      if (!parts[name]) throw new Error(`docs/pages.md: no generator for the part "${name}"`);
      return `${open}${parts[name]()}\n${close}`;
    },
  );
}

// Texts of the native sources: each C++ string literal, with adjacent literals joined.
function nativeTexts() {
  const files = ['src', 'plugins'].flatMap((dir) => [...walk(dir, '.cpp'), ...walk(dir, '.h')]);
  const texts = [];
  for (const file of files) {
    const code = read(file);
    const literal = /"((?:[^"\\\n]|\\.)*)"((?:\s*"(?:[^"\\\n]|\\.)*")*)/g;
    for (const match of code.matchAll(literal)) {
      const rest = [...match[2].matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].map((m) => m[1]);
      texts.push([match[1], ...rest].join('').replace(/\\(.)/g, '$1'));
    }
    for (const match of code.matchAll(/R"\(([\s\S]*?)\)"/g)) texts.push(match[1]);
  }
  return texts;
}

// Quoted texts of the Errors section: every `…` in its table rows' last column.
function unknownErrorTexts(text) {
  const section = text.split(/^## /m).find((part) => part.startsWith('Errors'));
  if (!section) return ['docs/pages.md has no "Errors" section'];
  const texts = nativeTexts();
  const unknown = [];
  for (const line of section.split('\n').filter((l) => l.startsWith('| ') && !l.startsWith('| Command'))) {
    const cells = line.split(' | ');
    // ``…`` holds texts that contain backquotes themselves.
    for (const [, double, single] of cells[cells.length - 1].matchAll(/``(.+?)``|`([^`]+)`/g)) {
      const quoted = (double || single).trim();
      const pieces = quoted.split('{}').filter((piece) => piece.trim() !== '');
      if (!pieces.every((piece) => texts.some((t) => t.includes(piece)))) unknown.push(quoted);
    }
  }
  return unknown.map((t) => `"${t}" is not a text of the native sources`);
}

const current = fs.readFileSync(docPath, 'utf8');
const fresh = regenerate(current);
if (process.argv.includes('--check')) {
  const problems = unknownErrorTexts(current);
  if (fresh !== current) problems.unshift('its generated parts are stale: run tools/pages-doc');
  if (problems.length) {
    console.error(`docs/pages.md:\n  ${problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log('docs/pages.md is fresh');
} else if (fresh !== current) {
  fs.writeFileSync(docPath, fresh);
  console.log('docs/pages.md: generated parts written');
}
