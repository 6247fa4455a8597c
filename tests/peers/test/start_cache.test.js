'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const { cachedFolder } = require('../lib/start_cache');

// One peer run in `env`; resolves to its ready line and a stop function.
function run(env) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(__dirname, '..', 'server.js'), '--exit-with-stdin'], {
      stdio: ['pipe', 'pipe', 'inherit'],
      env: { ...process.env, ...env },
    });
    child.once('exit', (code) => reject(new Error(`the peers exited with ${code}`)));
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      child.removeAllListeners('exit');
      resolve({
        ready: JSON.parse(line),
        stop: () => new Promise((done) => {
          child.once('exit', done);
          child.stdin.end();
        }),
      });
    });
  });
}

test('runs with one cache share the PKI and descriptor set; a run without one keeps its own', async () => {
  const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'peer-cache-test-'));
  try {
    const [a, b] = await Promise.all([run({ QUORVEL_PEER_CACHE: cache }), run({ QUORVEL_PEER_CACHE: cache })]);
    const alone = await run({ QUORVEL_PEER_CACHE: '' });
    for (const r of [a, b]) {
      assert.ok(r.ready.ca.startsWith(cache + path.sep), r.ready.ca);
      assert.ok(r.ready.protoset.startsWith(cache + path.sep), r.ready.protoset);
    }
    assert.equal(a.ready.ca, b.ready.ca);
    assert.equal(a.ready.protoset, b.ready.protoset);
    assert.ok(alone.ready.ca.startsWith(alone.ready.dir + path.sep));
    assert.equal(fs.readFileSync(a.ready.ca, 'utf8'), fs.readFileSync(b.ready.ca, 'utf8'));
    // No half-made folder is left beside the finished ones.
    assert.deepEqual(fs.readdirSync(cache).filter((n) => n.startsWith('.')), []);
    await Promise.all([a.stop(), b.stop(), alone.stop()]);
    assert.ok(fs.existsSync(a.ready.ca), 'stopping a run keeps the shared PKI');
    assert.ok(!fs.existsSync(alone.ready.dir), 'stopping a run removes its own folder');
  } finally {
    fs.rmSync(cache, { recursive: true, force: true });
  }
});

test('cachedFolder: racing makers leave one whole folder; a failed make leaves none', async () => {
  const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'peer-cache-test-'));
  const saved = process.env.QUORVEL_PEER_CACHE;
  process.env.QUORVEL_PEER_CACHE = cache;
  try {
    const make = async (dir) => {
      fs.writeFileSync(path.join(dir, 'one'), '1');
      await new Promise((r) => setTimeout(r, 20));
      fs.writeFileSync(path.join(dir, 'two'), '2');
    };
    const got = await Promise.all([1, 2, 3].map(() => cachedFolder('kind', 'k', null, make)));
    assert.deepEqual(new Set(got), new Set([path.join(cache, 'kind-k')]));
    assert.deepEqual(fs.readdirSync(got[0]).sort(), ['one', 'two']);

    await assert.rejects(cachedFolder('kind', 'bad', null, async () => {
      throw new Error('openssl is missing');
    }), /openssl is missing/);
    assert.deepEqual(fs.readdirSync(cache), ['kind-k']);
  } finally {
    if (saved === undefined) delete process.env.QUORVEL_PEER_CACHE;
    else process.env.QUORVEL_PEER_CACHE = saved;
    fs.rmSync(cache, { recursive: true, force: true });
  }
});
