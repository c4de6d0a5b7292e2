// The TypeScript compiler as a library: node's own resolution first, else the one beside the
// `tsc` on PATH (Debian's node-typescript installs outside node's search path).
'use strict';

const fs = require('node:fs');
const path = require('node:path');

function loadTypescript() {
  try {
    return require('typescript');
  } catch {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const tsc = path.join(dir, 'tsc');
      if (!fs.existsSync(tsc)) continue;
      const library = path.join(path.dirname(fs.realpathSync(tsc)), '..', 'lib', 'typescript.js');
      if (fs.existsSync(library)) return require(library);
    }
  }
  throw new Error('TypeScript not found: run tools/setup (Debian package node-typescript)');
}

module.exports = { loadTypescript };
