// Parses every URL of a JSON list with the built-in URL class and prints the best rate.
// URLs that this URL class refuses are dropped first and the kept list is written to
// <list.json>.kept, so the caller can time its own parser on exactly the same list.
// Usage: node url_parse_node.js <list.json> <rounds>
'use strict';
const fs = require('fs');
const all = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const rounds = Number(process.argv[3] || 5);
const urls = all.filter((u) => URL.canParse(u));
fs.writeFileSync(process.argv[2] + '.kept', JSON.stringify(urls));
let best = Infinity;
let checksum = 0;
for (let round = 0; round < rounds + 1; ++round) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < urls.length; ++i) checksum += new URL(urls[i]).href.length;
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (round > 0) best = Math.min(best, seconds);  // the first round warms up the JIT
}
console.log(JSON.stringify({ urls: urls.length, dropped: all.length - urls.length,
                             seconds: best, per_second: urls.length / best, checksum }));
