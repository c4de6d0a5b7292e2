// Drift check between the page scripts and their declarations (types/): fails when a script
// defines a name the declarations lack, or the declarations name one the scripts do not define.
// Compared: the namespaces of window.__OMBREL__ and their exports; each exported class's static
// and prototype members (fields set in constructors are invisible without an instance and are
// not compared); each exported enumeration's keys and values; window.__OMBREL_INTERNALS__; and the
// globals the scripts add to window. Members whose names begin with "_" are the scripts' own.
// Usage: node tools/pagekit/drift.js
'use strict';

const path = require('node:path');
const { loadPage, root } = require('./page.js');
const { loadTypescript } = require('./typescript.js');

const ts = loadTypescript();
const problems = [];
let compared = 0;

function compare(where, runtimeNames, declaredNames, { declaredOnlyOk = () => false } = {}) {
  const runtime = new Set(runtimeNames);
  const declared = new Set(declaredNames);
  for (const name of runtime) {
    if (!declared.has(name)) problems.push(`${where}: "${name}" is defined by the scripts but not declared`);
  }
  for (const name of declared) {
    if (!runtime.has(name) && !declaredOnlyOk(name)) {
      problems.push(`${where}: "${name}" is declared but the scripts do not define it`);
    }
  }
  compared += runtime.size;
}

function declarations() {
  const index = path.join(root, 'types/index.d.ts');
  const program = ts.createProgram([index], {
    strict: true,
    noEmit: true,
    lib: ['lib.es2022.d.ts', 'lib.dom.d.ts'],
    types: [],
  });
  const diagnostics = ts.getPreEmitDiagnostics(program);
  if (diagnostics.length) {
    const host = { getCanonicalFileName: (f) => f, getCurrentDirectory: () => root, getNewLine: () => '\n' };
    throw new Error(ts.formatDiagnostics(diagnostics, host));
  }
  const checker = program.getTypeChecker();
  const ombrel = checker
    .getSymbolsInScope(program.getSourceFile(index), ts.SymbolFlags.Namespace)
    .find((symbol) => symbol.name === 'Ombrel');
  const ownFiles = program.getSourceFiles().filter((f) => f.fileName.startsWith(path.join(root, 'types')));
  return { checker, ombrel, ownFiles };
}

const { checker, ombrel, ownFiles } = declarations();
const exportsOf = (symbol) => new Map(checker.getExportsOfModule(symbol).map((s) => [s.name, s]));
const valueExports = (symbol) =>
  [...exportsOf(symbol).values()].filter((s) => s.flags & ts.SymbolFlags.Value).map((s) => s.name);
const propertiesOf = (type) => checker.getPropertiesOfType(type).map((s) => s.name);
const isMethodLike = (symbol) =>
  (symbol.declarations || []).some((d) =>
    [ts.SyntaxKind.MethodDeclaration, ts.SyntaxKind.MethodSignature, ts.SyntaxKind.GetAccessor, ts.SyntaxKind.SetAccessor].includes(d.kind),
  );
const own = (name) => !name.startsWith('_');

// Names along a prototype chain, up to (not including) `stop`.
function chainNames(start, stop, skip) {
  const names = new Set();
  for (let object = start; object && object !== stop; object = Object.getPrototypeOf(object)) {
    for (const name of Object.getOwnPropertyNames(object)) if (!skip.includes(name) && own(name)) names.add(name);
  }
  return names;
}

function compareClass(where, Class, symbol, global) {
  const declaration = symbol.valueDeclaration;
  const staticType = checker.getTypeOfSymbolAtLocation(symbol, declaration);
  compare(
    `${where} (static)`,
    chainNames(Class, global.Function.prototype, ['length', 'name', 'prototype']),
    propertiesOf(staticType).filter((name) => name !== 'prototype' && own(name)),
  );
  const instance = checker.getDeclaredTypeOfSymbol(symbol);
  const members = checker.getPropertiesOfType(instance).filter((s) => own(s.name));
  compare(
    `${where} (prototype)`,
    chainNames(Class.prototype, global.Object.prototype, ['constructor']),
    members.map((s) => s.name),
    // Fields live on instances, not on the prototype.
    { declaredOnlyOk: (name) => !isMethodLike(members.find((s) => s.name === name)) },
  );
}

function compareEnum(where, object, symbol) {
  const declared = {};
  for (const member of symbol.exports ? symbol.exports.values() : []) {
    declared[member.name] = checker.getConstantValue(member.valueDeclaration);
  }
  compare(where, Object.keys(object), Object.keys(declared));
  for (const [key, value] of Object.entries(object)) {
    if (key in declared && declared[key] !== value) {
      problems.push(`${where}.${key}: the script's value ${JSON.stringify(value)} is declared as ${JSON.stringify(declared[key])}`);
    }
  }
}

const { global, added } = loadPage();
const namespaces = exportsOf(ombrel);
const globalApi = checker.getDeclaredTypeOfSymbol(namespaces.get('Global'));
// Plugin namespaces are added as non-enumerable properties.
const apiNames = Object.getOwnPropertyNames(global.__OMBREL__);
compare('window.__OMBREL__', apiNames, propertiesOf(globalApi));

for (const name of apiNames) {
  const runtime = global.__OMBREL__[name];
  const symbol = namespaces.get(name);
  if (!symbol || !(symbol.flags & ts.SymbolFlags.Namespace)) continue;
  const where = `__OMBREL__.${name}`;
  compare(where, Object.keys(runtime), valueExports(symbol));
  const declared = exportsOf(symbol);
  for (const [member, value] of Object.entries(runtime)) {
    const memberSymbol = declared.get(member);
    if (!memberSymbol) continue;
    const isClass = typeof value === 'function' && /^class\b/.test(global.Function.prototype.toString.call(value));
    if (isClass) {
      if (memberSymbol.flags & ts.SymbolFlags.Class) compareClass(`${where}.${member}`, value, memberSymbol, global);
      else problems.push(`${where}.${member}: a class in the scripts, declared as something else`);
    } else if (typeof value === 'function') {
      if (!(memberSymbol.flags & ts.SymbolFlags.Function)) problems.push(`${where}.${member}: a function in the scripts, declared as something else`);
    } else if (typeof value === 'object' && value !== null && Object.isFrozen(value)) {
      if (memberSymbol.flags & ts.SymbolFlags.Enum) compareEnum(`${where}.${member}`, value, memberSymbol);
      else problems.push(`${where}.${member}: a frozen table in the scripts, declared as something other than an enum`);
    }
  }
}

const internals = checker.getDeclaredTypeOfSymbol(namespaces.get('Internals'));
compare('window.__OMBREL_INTERNALS__', Object.getOwnPropertyNames(global.__OMBREL_INTERNALS__), propertiesOf(internals));

// Globals: every one the scripts add is declared on Window (ours or the DOM's); ours all exist.
const windowType = checker.getDeclaredTypeOfSymbol(
  checker.getSymbolsInScope(ownFiles[0], ts.SymbolFlags.Interface).find((s) => s.name === 'Window'),
);
const declaredHere = checker
  .getPropertiesOfType(windowType)
  .filter((s) => (s.declarations || []).every((d) => ownFiles.includes(d.getSourceFile())))
  .map((s) => s.name);
// A global the DOM already declares (print) is replaced, not added.
const domDeclared = new Set(propertiesOf(windowType).filter((name) => !declaredHere.includes(name)));
compare('window', added.filter((name) => !domDeclared.has(name)), declaredHere);

if (problems.length) {
  console.error(`page types drift (${problems.length}):\n  ${problems.join('\n  ')}`);
  process.exit(1);
}
console.log(`page types match the scripts: ${compared} names compared`);
