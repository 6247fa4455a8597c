'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

test('with-peers hands the ports to the command and returns its status', () => {
  const script = `
    const ready = JSON.parse(process.env.QUORVEL_PEERS);
    const same = String(ready.ports.httpsOtherName) === process.env.QUORVEL_PEER_HTTPS_OTHER_NAME_PORT;
    fetch('http://127.0.0.1:' + process.env.QUORVEL_PEER_HTTP_PORT + '/echo')
      .then((r) => process.exit(r.status === 200 && same && process.env.QUORVEL_PEER_CA ? 5 : 1));`;
  const run = spawnSync(process.execPath, [path.join(__dirname, '..', 'with-peers.js'), process.execPath, '-e', script],
    { encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 5, run.stderr);
});
