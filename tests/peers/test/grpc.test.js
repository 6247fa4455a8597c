'use strict';
// The gRPC peer: echo calls, status forms, compression, deadlines and every
// reflection mode that the reflection client's tests select.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const zlib = require('node:zlib');
const pw = require('../lib/protowire');
const zstd = require('../lib/zstd');
const { startPeers, grpcCall, statusOf } = require('./helpers');

let peers;
let plain;
before(async () => {
  peers = await startPeers();
  plain = `http://127.0.0.1:${peers.ready.ports.grpc}`;
});
after(() => peers.stop());

const SAY = '/quorvel.peer.v1.Echo/Say';
const FAIL = '/quorvel.peer.v1.Echo/Fail';
const V1 = '/grpc.reflection.v1.ServerReflection/ServerReflectionInfo';
const V1ALPHA = '/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo';

const say = (fields) => {
  const w = new pw.Writer();
  if (fields.text) w.string(1, fields.text);
  if (fields.repeat) w.varint(2, fields.repeat);
  if (fields.big) w.varint(3, fields.big);
  if (fields.delayMs) w.varint(5, fields.delayMs);
  return w.finish();
};
const reply = (bytes) => {
  const f = pw.decode(bytes);
  const metadata = {};
  for (const entry of pw.all(f, 2)) {
    const e = pw.decode(entry);
    metadata[pw.str(e, 1)] = pw.str(e, 2);
  }
  return { text: pw.str(f, 1), big: BigInt.asIntN(64, pw.int(f, 3)), encoding: pw.str(f, 6), metadata };
};

test('Say echoes text, int64 and metadata over plaintext and TLS', async () => {
  const ca = fs.readFileSync(peers.ready.ca);
  for (const [authority, options] of [
    [plain, {}],
    [`https://127.0.0.1:${peers.ready.ports.grpcs}`, { ca }],
  ]) {
    const r = await grpcCall(authority, SAY, [say({ text: 'ab', repeat: 2, big: -7n })], { 'x-custom': 'v' }, options);
    assert.equal(statusOf(r).code, 0);
    assert.equal(r.trailers['x-peer-trailer'], 'done');
    const got = reply(r.messages[0].bytes);
    assert.equal(got.text, 'abab');
    assert.equal(got.big, -7n);
    assert.equal(got.metadata['x-custom'], 'v');
  }
});

test('Status/Check answers SERVING with the mood', async () => {
  const r = await grpcCall(plain, '/quorvel.peer.v1.Status/Check', [new pw.Writer().varint(1, 2).finish()]);
  assert.equal(statusOf(r).code, 0);
  const f = pw.decode(r.messages[0].bytes);
  assert.equal(pw.str(f, 1), 'SERVING');
  assert.equal(pw.int(f, 2), 2n);
});

test('the mTLS gRPC listener needs the CA-signed client certificate', async () => {
  const authority = `https://127.0.0.1:${peers.ready.ports.grpcsMtls}`;
  const ca = fs.readFileSync(peers.ready.ca);
  const ok = await grpcCall(authority, SAY, [say({ text: 'x' })], {}, {
    ca, cert: fs.readFileSync(peers.ready.clientCert), key: fs.readFileSync(peers.ready.clientKey),
  });
  assert.equal(statusOf(ok).code, 0);
  const refused = await grpcCall(authority, SAY, [say({ text: 'x' })], {}, { ca }).catch((error) => ({ error }));
  assert.ok(refused.error || refused.head === null, 'no answer without a client certificate');
});

test('status forms: trailers-only, in trailers, OK without a reply, unknown method', async () => {
  const fail = (code, message, trailersOnly, noReply) => {
    const w = new pw.Writer().varint(1, code).string(2, message);
    if (trailersOnly) w.varint(3, 1);
    if (noReply) w.varint(4, 1);
    return w.finish();
  };
  const only = await grpcCall(plain, FAIL, [fail(5, 'gone ü', true)]);
  assert.equal(only.trailers, null);
  assert.deepEqual(statusOf(only), { code: 5, message: 'gone %C3%BC' });
  assert.equal(only.head['x-peer-detail'], 'fail');

  const trailing = await grpcCall(plain, FAIL, [fail(7, 'denied', false)]);
  assert.equal(trailing.head['grpc-status'], undefined);
  assert.deepEqual(statusOf(trailing), { code: 7, message: 'denied' });

  const empty = await grpcCall(plain, FAIL, [fail(0, '', false, true)]);
  assert.equal(statusOf(empty).code, 0);
  assert.equal(empty.messages.length, 0);

  const unknown = await grpcCall(plain, '/quorvel.peer.v1.Echo/Nope', [say({})]);
  assert.equal(statusOf(unknown).code, 12);
});

test('compression: request gzip and zstd, reply by accept-encoding or forced', async () => {
  const message = say({ text: 'squeeze' });
  for (const [encoding, compress] of [['gzip', zlib.gzipSync], ['zstd', zstd.compress]]) {
    const r = await grpcCall(plain, SAY, [{ bytes: compress(message), flag: 1 }], { 'grpc-encoding': encoding });
    assert.equal(statusOf(r).code, 0, encoding);
    assert.equal(reply(r.messages[0].bytes).encoding, encoding);
    assert.equal(r.messages[0].compressed, false, 'no reply compression was accepted');
  }
  const accepted = await grpcCall(plain, SAY, [message], { 'grpc-accept-encoding': 'zstd' });
  assert.equal(accepted.head['grpc-encoding'], 'zstd');
  assert.ok(accepted.messages[0].compressed);
  assert.equal(reply(zstd.decompress(accepted.messages[0].bytes)).text, 'squeeze');

  const forced = await grpcCall(plain, SAY, [message], { 'x-peer-reply-encoding': 'gzip' });
  assert.equal(forced.head['grpc-encoding'], 'gzip');
  assert.equal(reply(zlib.gunzipSync(forced.messages[0].bytes)).text, 'squeeze');

  const unsupported = await grpcCall(plain, SAY, [message], { 'grpc-encoding': 'snappy' });
  assert.equal(statusOf(unsupported).code, 12);
});

test('a delay past grpc-timeout ends with DEADLINE_EXCEEDED; streaming sends several replies', async () => {
  const late = await grpcCall(plain, SAY, [say({ text: 'x', delayMs: 2000 })], { 'grpc-timeout': '50m' });
  assert.equal(statusOf(late).code, 4);
  const streamed = await grpcCall(plain, '/quorvel.peer.v1.Echo/Chatter', [say({ text: 'n', repeat: 3 })]);
  assert.deepEqual(streamed.messages.map((m) => reply(m.bytes).text), ['n 1', 'n 2', 'n 3']);
});

test('faults on request: reset, dropped connection, undecodable reply', async () => {
  const reset = await grpcCall(plain, SAY, [say({ text: 'x' })], { 'x-peer-fault': 'reset' });
  assert.equal(reset.head, null);
  assert.equal(reset.rstCode, 2);
  const late = await grpcCall(plain, SAY, [say({ text: 'x' })], { 'x-peer-fault': 'head-then-reset' });
  assert.equal(late.head[':status'], 200);
  assert.equal(late.trailers, null);
  assert.equal(late.rstCode, 2);
  const dropped = await grpcCall(plain, SAY, [say({ text: 'x' })], { 'x-peer-fault': 'close' });
  assert.equal(dropped.head, null);
  assert.equal(dropped.trailers, null);
  const garbage = await grpcCall(plain, SAY, [say({ text: 'x' })], { 'x-peer-fault': 'garbage' });
  assert.equal(statusOf(garbage).code, 0);
  assert.throws(() => pw.decode(garbage.messages[0].bytes));
});

// Reflection: requests and the fields of their replies.
const LIST = () => new pw.Writer().string(7, '').finish();
const SYMBOL = (s) => new pw.Writer().string(4, s).finish();
const FILE = (n) => new pw.Writer().string(3, n).finish();
function outcome(bytes) {
  const f = pw.decode(bytes);
  const files = pw.first(f, 4);
  const list = pw.first(f, 6);
  const error = pw.first(f, 7);
  if (files !== undefined) {
    return { files: pw.all(pw.decode(files), 1).map((b) => pw.str(pw.decode(b), 1)) };
  }
  if (list !== undefined) return { services: pw.all(pw.decode(list), 1).map((s) => pw.str(pw.decode(s), 1)) };
  if (error !== undefined) return { error: Number(pw.int(pw.decode(error), 1)) };
  return {};
}
const reflect = async (path, requests, mode) => {
  const r = await grpcCall(plain, path, requests, mode ? { 'x-peer-reflection': mode } : {});
  return { status: statusOf(r).code, replies: r.messages.map((m) => outcome(m.bytes)) };
};

test('reflection serves the listing, a symbol file and its imports', async () => {
  const got = await reflect(V1, [LIST(), SYMBOL('quorvel.peer.v1.Echo'), FILE('quorvel/peer/v1/mood.proto'),
    FILE('google/protobuf/timestamp.proto'), SYMBOL('no.Such')]);
  assert.equal(got.status, 0);
  assert.deepEqual(got.replies, [
    { services: ['quorvel.peer.v1.Echo', 'quorvel.peer.v1.Status', 'grpc.reflection.v1.ServerReflection', 'grpc.reflection.v1alpha.ServerReflection'] },
    { files: ['quorvel/peer/v1/echo.proto'] },
    { files: ['quorvel/peer/v1/mood.proto'] },
    { files: ['google/protobuf/timestamp.proto'] },
    { error: 5 },
  ]);
  const byMethod = await reflect(V1ALPHA, [SYMBOL('quorvel.peer.v1.Echo.Say'), SYMBOL('quorvel.peer.v1.Mood')]);
  assert.deepEqual(byMethod.replies, [{ files: ['quorvel/peer/v1/echo.proto'] }, { files: ['quorvel/peer/v1/mood.proto'] }]);
});

test('reflection modes', async () => {
  const cases = [
    ['v1alpha-only', V1, [LIST()], { status: 12, replies: [] }],
    ['v1alpha-only', V1ALPHA, [LIST()], { status: 0, count: 1 }],
    ['none', V1ALPHA, [LIST()], { status: 12, replies: [] }],
    ['unavailable', V1, [LIST()], { status: 14, replies: [] }],
    ['v1-list-error', V1, [LIST()], { status: 0, replies: [{ error: 12 }] }],
    ['v1-list-error', V1ALPHA, [LIST()], { status: 0, count: 1 }],
    ['only-reflection', V1, [LIST()], {
      status: 0, replies: [{ services: ['grpc.reflection.v1.ServerReflection', 'grpc.reflection.v1alpha.ServerReflection'] }],
    }],
    ['list-files', V1, [LIST()], { status: 0, replies: [{ files: [] }] }],
    ['all-in-one', V1, [SYMBOL('quorvel.peer.v1.Echo')], {
      status: 0,
      replies: [{ files: ['google/protobuf/timestamp.proto', 'quorvel/peer/v1/mood.proto', 'quorvel/peer/v1/echo.proto'] }],
    }],
    ['refuse-import', V1, [SYMBOL('quorvel.peer.v1.Echo'), FILE('quorvel/peer/v1/mood.proto')], {
      status: 0, replies: [{ files: ['quorvel/peer/v1/echo.proto'] }, { error: 5 }],
    }],
    ['wrong-name', V1, [FILE('quorvel/peer/v1/mood.proto')], { status: 0, replies: [{ files: ['renamed/quorvel/peer/v1/mood.proto'] }] }],
    ['endless-imports', V1, [SYMBOL('quorvel.peer.v1.Echo'), FILE('endless/1.proto')], {
      status: 0, replies: [{ files: ['endless/0.proto'] }, { files: ['endless/1.proto'] }],
    }],
    ['stream-error', V1, [LIST(), SYMBOL('quorvel.peer.v1.Echo')], { status: 13, count: 1 }],
    ['symbol-error', V1, [SYMBOL('quorvel.peer.v1.Echo')], { status: 0, replies: [{ error: 12 }] }],
    ['symbol-error', V1ALPHA, [SYMBOL('quorvel.peer.v1.Echo')], { status: 0, replies: [{ files: ['quorvel/peer/v1/echo.proto'] }] }],
    ['list-error-code', V1, [LIST()], { status: 0, replies: [{ error: 3 }] }],
    ['silent-end', V1, [LIST()], { status: 0, count: 0 }],
  ];
  const flood = await reflect(V1, [SYMBOL('quorvel.peer.v1.Echo'), FILE('flood/0.proto')], 'flood-imports');
  assert.equal(flood.status, 0);
  assert.deepEqual(flood.replies[0], { files: ['flood/root.proto'] });
  assert.equal(flood.replies[1].files.length, 2101);
  for (const [mode, path, requests, want] of cases) {
    const got = await reflect(path, requests, mode);
    const label = `${mode} on ${path}`;
    assert.equal(got.status, want.status, label);
    if (want.replies) assert.deepEqual(got.replies, want.replies, label);
    if (want.count !== undefined) assert.equal(got.replies.length, want.count, label);
  }
});

test('the library gRPC listeners answer Say, and reflect except on grpcJsBare', async () => {
  const { ports } = peers.ready;
  if (!ports.grpcJs) return; // the packages are not installed
  const lib = `http://127.0.0.1:${ports.grpcJs}`;
  const r = await grpcCall(lib, SAY, [say({ text: 'ab', repeat: 2 })], { 'x-custom': 'v' });
  assert.equal(statusOf(r).code, 0);
  assert.equal(reply(r.messages[0].bytes).text, 'abab');
  assert.equal(reply(r.messages[0].bytes).metadata['x-custom'], 'v');
  const listed = await grpcCall(lib, V1, [LIST()]);
  assert.ok(outcome(listed.messages[0].bytes).services.includes('quorvel.peer.v1.Echo'));
  const bare = await grpcCall(`http://127.0.0.1:${ports.grpcJsBare}`, V1, [LIST()]);
  assert.equal(statusOf(bare).code, 12);
});

test('the protoset in the ready line holds every file with its imports', () => {
  const set = pw.all(pw.decode(fs.readFileSync(peers.ready.protoset)), 1).map((b) => pw.str(pw.decode(b), 1));
  assert.deepEqual(set.sort(), ['google/protobuf/timestamp.proto', 'quorvel/peer/v1/echo.proto',
    'quorvel/peer/v1/mood.proto', 'quorvel/peer/v1/status.proto']);
});
