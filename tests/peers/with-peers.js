#!/usr/bin/env node
'use strict';
// Runs one command while the peers run, for shell-driven tests:
//
//   node tests/peers/with-peers.js COMMAND [ARGS...]
//
// The command sees the ready line as QUORVEL_PEERS (JSON) and, one variable
// each, QUORVEL_PEER_<LISTENER>_PORT (httpsOtherName -> HTTPS_OTHER_NAME),
// QUORVEL_PEER_CA, QUORVEL_PEER_CLIENT_CERT, QUORVEL_PEER_CLIENT_KEY and
// QUORVEL_PEER_PROTOSET. The exit status is the command's (128 + signal
// number when a signal ended it).
const { spawn } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const [command, ...args] = process.argv.slice(2);
if (!command) {
  process.stderr.write('usage: with-peers.js COMMAND [ARGS...]\n');
  process.exit(2);
}

const peers = spawn(process.execPath, [path.join(__dirname, 'server.js'), '--exit-with-stdin'], {
  stdio: ['pipe', 'pipe', 'inherit'],
});
const failStart = (why) => {
  process.stderr.write(`with-peers: ${why}\n`);
  peers.kill('SIGTERM');
  process.exit(1);
};
const timer = setTimeout(() => failStart('the peers were not ready in time'), 30000);
peers.once('exit', (code) => failStart(`the peers exited with ${code} before they were ready`));

readline.createInterface({ input: peers.stdout }).once('line', (line) => {
  clearTimeout(timer);
  peers.removeAllListeners('exit');
  let ready;
  try {
    ready = JSON.parse(line);
  } catch {
    failStart(`not a ready line: ${line}`);
    return;
  }
  const env = { ...process.env, QUORVEL_PEERS: line };
  for (const [name, port] of Object.entries(ready.ports)) {
    const snake = name.replace(/([a-z0-9])([A-Z])/g, '$1_$2').toUpperCase();
    env[`QUORVEL_PEER_${snake}_PORT`] = String(port);
  }
  env.QUORVEL_PEER_CA = ready.ca;
  env.QUORVEL_PEER_CLIENT_CERT = ready.clientCert;
  env.QUORVEL_PEER_CLIENT_KEY = ready.clientKey;
  env.QUORVEL_PEER_PROTOSET = ready.protoset;

  const child = spawn(command, args, { stdio: 'inherit', env });
  const forward = (signal) => child.kill(signal);
  process.on('SIGINT', forward);
  process.on('SIGTERM', forward);
  let done = false;
  const finish = (status) => {
    if (done) return;
    done = true;
    peers.once('exit', () => process.exit(status));
    peers.stdin.end();
  };
  child.on('error', (err) => {
    process.stderr.write(`with-peers: cannot run ${command}: ${err.message}\n`);
    finish(127);
  });
  child.on('exit', (code, signal) => {
    finish(signal ? 128 + (os.constants.signals[signal] || 0) : code);
  });
});
