'use strict';
// Starts the peers for a test file and offers small clients for them.
const { spawn } = require('node:child_process');
const http2 = require('node:http2');
const path = require('node:path');
const readline = require('node:readline');

function startPeers() {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(__dirname, '..', 'server.js'), '--exit-with-stdin'], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const timer = setTimeout(() => reject(new Error('the peers were not ready in time')), 20000);
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      const ready = JSON.parse(line);
      const base = `http://127.0.0.1:${ready.ports.http}`;
      resolve({
        ready,
        base,
        url: (listener, p) => `http://127.0.0.1:${ready.ports[listener]}${p}`,
        log: async (listener) => (await fetch(`${base}/__admin/log${listener ? `?listener=${listener}` : ''}`)).json(),
        reset: () => fetch(`${base}/__admin/reset`, { method: 'POST' }),
        stop: () =>
          new Promise((done) => {
            child.once('exit', done);
            child.stdin.end();
          }),
      });
    });
    child.once('exit', (code) => reject(new Error(`the peers exited with ${code}`)));
  });
}

function frame(message, flag = 0) {
  const prefix = Buffer.alloc(5);
  prefix[0] = flag;
  prefix.writeUInt32BE(message.length, 1);
  return Buffer.concat([prefix, message]);
}

function unframe(body) {
  const out = [];
  let rest = body;
  while (rest.length >= 5) {
    const len = rest.readUInt32BE(1);
    out.push({ compressed: rest[0] === 1, bytes: rest.subarray(5, 5 + len) });
    rest = rest.subarray(5 + len);
  }
  return out;
}

// One gRPC call: the request messages (buffers, or { bytes, flag } for a
// compressed one) are sent, then the request side closes.
function grpcCall(authority, callPath, messages, headers = {}, options = {}) {
  return new Promise((resolve, reject) => {
    const client = http2.connect(authority, options);
    client.on('error', reject);
    const stream = client.request({
      ':method': 'POST',
      ':path': callPath,
      'content-type': 'application/grpc',
      te: 'trailers',
      ...headers,
    });
    let head = null;
    let trailers = null;
    const chunks = [];
    stream.on('response', (h) => (head = h));
    stream.on('trailers', (t) => (trailers = t));
    stream.on('data', (d) => chunks.push(d));
    // A reset stream is an outcome to look at (rstCode), not a failure.
    stream.on('error', () => {});
    stream.on('close', () => {
      client.close();
      resolve({ head, trailers, messages: unframe(Buffer.concat(chunks)), rstCode: stream.rstCode });
    });
    for (const m of messages) stream.write(Buffer.isBuffer(m) ? frame(m) : frame(m.bytes, m.flag));
    stream.end();
  });
}

// The status of a call, from its trailers or its trailers-only head.
function statusOf(reply) {
  const where = reply.trailers && reply.trailers['grpc-status'] !== undefined ? reply.trailers : reply.head;
  return { code: Number(where['grpc-status']), message: where['grpc-message'] };
}

module.exports = { startPeers, frame, unframe, grpcCall, statusOf };
