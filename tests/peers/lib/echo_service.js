'use strict';
// The quorvel.peer.v1.Echo service, with its messages coded by hand (field
// numbers as in protos/quorvel/peer/v1/echo.proto).
const pw = require('./protowire');
const { STATUS } = require('./grpc_call');

const SERVICE = 'quorvel.peer.v1.Echo';
const MAX_PADDING = 64 * 1024 * 1024;

function decodeSayRequest(bytes) {
  const f = pw.decode(bytes);
  return {
    text: pw.str(f, 1),
    repeat: Number(pw.int(f, 2)),
    big: BigInt.asIntN(64, pw.int(f, 3)),
    mood: Number(BigInt.asIntN(32, pw.int(f, 4))),
    delayMs: Number(pw.int(f, 5)),
    padBytes: Number(pw.int(f, 6)),
  };
}

function decodeFailRequest(bytes) {
  const f = pw.decode(bytes);
  return {
    code: Number(BigInt.asIntN(32, pw.int(f, 1))),
    message: pw.str(f, 2),
    trailersOnly: pw.int(f, 3) !== 0n,
    noReply: pw.int(f, 4) !== 0n,
  };
}

function encodeSayReply({ text, metadata = {}, big = 0n, mood = 0, encoding = '', padding = 0 }) {
  const w = new pw.Writer();
  if (text) w.string(1, text);
  for (const k of Object.keys(metadata).sort()) {
    w.message(2, new pw.Writer().string(1, k).string(2, metadata[k]));
  }
  if (big !== 0n) w.varint(3, big);
  if (mood !== 0) w.varint(4, mood);
  const now = Date.now();
  w.message(5, new pw.Writer().varint(1, Math.floor(now / 1000)).varint(2, (now % 1000) * 1e6));
  if (encoding) w.string(6, encoding);
  if (padding > 0) w.bytes(7, Buffer.alloc(Math.min(padding, MAX_PADDING), 'x'));
  return w.finish();
}

// Runs `fn` after `ms`, unless the call's deadline comes first.
function afterDelay(call, ms, fn) {
  if (!ms) return fn();
  if (call.timeoutMs !== null && call.timeoutMs < ms) {
    const t = setTimeout(() => call.finish(STATUS.DEADLINE_EXCEEDED, 'deadline exceeded'), call.timeoutMs);
    call.stream.on('close', () => clearTimeout(t));
    return undefined;
  }
  const t = setTimeout(fn, ms);
  call.stream.on('close', () => clearTimeout(t));
  return undefined;
}

const HEAD = (listener) => ({ 'x-peer-listener': listener });
const TRAILER = { 'x-peer-trailer': 'done' };

// Handles a unary or server-streaming call once the request stream ended.
function handleEcho(call, method, messages, listener) {
  if (messages.length !== 1) {
    return call.finish(STATUS.INTERNAL, `expected one request message, got ${messages.length}`);
  }
  const bytes = messages[0];
  let req;
  try {
    req = method === 'Fail' ? decodeFailRequest(bytes) : decodeSayRequest(bytes);
  } catch (err) {
    return call.finish(STATUS.INTERNAL, `cannot decode the request: ${err.message}`);
  }
  const reply = (r) =>
    encodeSayReply({
      text: r.text.repeat(Math.max(1, r.repeat)),
      metadata: call.metadata(),
      big: r.big,
      mood: r.mood,
      encoding: call.requestEncoding,
      padding: r.padBytes,
    });

  if (method === 'Say') {
    return afterDelay(call, req.delayMs, () => {
      call.sendHead(HEAD(listener));
      call.sendMessage(reply(req));
      call.finish(STATUS.OK, '', TRAILER);
    });
  }
  if (method === 'Chatter') {
    return afterDelay(call, req.delayMs, () => {
      call.sendHead(HEAD(listener));
      const n = Math.min(100, Math.max(1, req.repeat));
      for (let i = 0; i < n; i++) call.sendMessage(reply({ ...req, repeat: 1, text: `${req.text} ${i + 1}` }));
      call.finish(STATUS.OK, '', TRAILER);
    });
  }
  if (method === 'Fail') {
    const detail = { 'x-peer-detail': 'fail' };
    if (req.code === 0) {
      call.sendHead(HEAD(listener));
      if (!req.noReply) call.sendMessage(encodeSayReply({ text: 'ok' }));
      return call.finish(STATUS.OK, '', TRAILER);
    }
    if (!req.trailersOnly) call.sendHead(HEAD(listener));
    return call.finish(req.code, req.message, detail);
  }
  return call.finish(STATUS.UNIMPLEMENTED, `unknown method ${SERVICE}/${method}`);
}

const STATUS_SERVICE = 'quorvel.peer.v1.Status';

// Status/Check: SERVING, with the request's mood.
function handleStatus(call, messages, listener) {
  if (messages.length !== 1) {
    return call.finish(STATUS.INTERNAL, `expected one request message, got ${messages.length}`);
  }
  let mood;
  try {
    mood = Number(BigInt.asIntN(32, pw.int(pw.decode(messages[0]), 1)));
  } catch (err) {
    return call.finish(STATUS.INTERNAL, `cannot decode the request: ${err.message}`);
  }
  const w = new pw.Writer().string(1, 'SERVING');
  if (mood !== 0) w.varint(2, mood);
  call.sendHead(HEAD(listener));
  call.sendMessage(w.finish());
  return call.finish(STATUS.OK, '', TRAILER);
}

module.exports = { SERVICE, STATUS_SERVICE, handleEcho, handleStatus, decodeSayRequest, decodeFailRequest };
