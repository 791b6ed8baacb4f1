// Exits 0 when this Node.js is at least the version package.json's "engines" names (the pinned SDK's
// server side and the conformance suite need it), else says why and exits 1. Old-style JavaScript, so
// that the old Node it is meant to catch can run it.
'use strict';
var wanted = require('./package.json').engines.node;
var minimum = /^>=(\d+)\.(\d+)\.(\d+)$/.exec(wanted);
if (!minimum) {
  console.error('tests/mcp-client/package.json: "engines.node" must read ">=major.minor.patch", not "' + wanted + '"');
  process.exit(2);
}
var have = process.versions.node.split('.').map(Number);
for (var part = 0; part < 3; ++part) {
  var need = Number(minimum[part + 1]);
  if (have[part] > need) process.exit(0);
  if (have[part] < need) {
    console.error('Node.js ' + process.version + ' (' + process.execPath + ') is too old: tests/mcp-client needs ' + wanted +
      ' (scripts/node-runtime installs the Node.js pinned in tests/node-runtime)');
    process.exit(1);
  }
}
process.exit(0);
