'use strict';
// The gRPC listeners: plaintext HTTP/2 (prior knowledge) or TLS with ALPN
// h2, serving the echo service and server reflection.
const http2 = require('node:http2');
const { GrpcCall, STATUS, CODECS, ACCEPTED } = require('./grpc_call');
const {
  SERVICE,
  STATUS_SERVICE,
  handleEcho,
  handleStatus,
  decodeSayRequest,
  decodeFailRequest,
} = require('./echo_service');
const { PATHS, ReflectionSession } = require('./reflection');

function describeMessage(method, bytes) {
  try {
    const m = method === 'Fail' ? decodeFailRequest(bytes) : decodeSayRequest(bytes);
    if (typeof m.big === 'bigint') m.big = m.big.toString();
    return m;
  } catch {
    return null;
  }
}

// Faults an echo call can ask for with the x-peer-fault header, after the
// request was received: reset (RST_STREAM), close (the connection drops),
// head-then-reset (response head, then RST_STREAM) and garbage (an OK
// call whose reply message is not valid protobuf), drip (the response head
// and a length prefix promising a 3 MiB reply, then one byte of it every
// 100 ms, or every x-peer-drip-ms, until the client goes away).
function misbehave(call, fault, headers) {
  switch (fault) {
    case 'drip': {
      call.sendHead();
      const prefix = Buffer.alloc(5);
      prefix.writeUInt32BE(3 * 1024 * 1024, 1);
      call.stream.write(prefix);
      const every = Math.max(1, Number(headers['x-peer-drip-ms'] || 100));
      const timer = setInterval(() => {
        if (call.open) call.stream.write(Buffer.from('x'));
      }, every);
      call.stream.on('close', () => clearInterval(timer));
      return true;
    }
    case 'reset':
      call.stream.close(http2.constants.NGHTTP2_INTERNAL_ERROR);
      return true;
    case 'close':
      call.stream.session.destroy();
      return true;
    case 'head-then-reset':
      call.sendHead();
      setImmediate(() => call.stream.close(http2.constants.NGHTTP2_INTERNAL_ERROR));
      return true;
    case 'second-reply': {
      // The echo reply, then a second message that is no reply at all.
      const finish = call.finish.bind(call);
      call.finish = (code, message, metadata) => {
        call.sendMessage(Buffer.from([0x0a, 0xff, 0xff, 0xff]));
        finish(code, message, metadata);
      };
      return false;
    }
    case 'garbage':
      call.sendHead();
      call.sendMessage(Buffer.from([0x0a, 0xff, 0xff, 0xff]));
      call.finish(STATUS.OK);
      return true;
    default:
      return false;
  }
}

// An id per HTTP/2 session (connection), counted across the listeners:
// equal ids in the log mean streams on one connection.
const sessionIds = new WeakMap();
let nextSession = 0;
function sessionOf(stream) {
  const session = stream.session;
  if (!session) return 0;
  if (!sessionIds.has(session)) sessionIds.set(session, ++nextSession);
  return sessionIds.get(session);
}

function createGrpcServer({ log, name, tls, index }) {
  const server = tls ? http2.createSecureServer({ ...tls, allowHTTP1: false }) : http2.createServer();
  server.on('stream', (stream, headers) => {
    const call = new GrpcCall(stream, headers);
    const entry = log.add(name, {
      kind: 'grpc',
      connection: sessionOf(stream),
      path: call.path,
      metadata: call.metadata(),
      encoding: call.requestEncoding,
      replyEncoding: call.replyEncoding,
      messages: [],
    });
    const contentType = String(headers['content-type'] || '');
    if (headers[':method'] !== 'POST' || !contentType.startsWith('application/grpc')) {
      stream.respond({ ':status': 415, 'content-type': 'text/plain' });
      stream.end('gRPC needs POST with content-type application/grpc\n');
      return;
    }
    if (call.requestEncoding !== 'identity' && !CODECS[call.requestEncoding]) {
      call.finish(STATUS.UNIMPLEMENTED, `grpc-encoding ${call.requestEncoding} is not supported`, {
        'grpc-accept-encoding': ACCEPTED,
      });
      return;
    }

    const version = PATHS[call.path];
    const session = version ? new ReflectionSession(call, version, index) : null;
    const prefix = `/${SERVICE}/`;
    const isCheck = call.path === `/${STATUS_SERVICE}/Check`;
    const method = call.path.startsWith(prefix) ? call.path.slice(prefix.length) : null;
    if (!session && !isCheck && !['Say', 'Fail', 'Chatter'].includes(method)) {
      call.finish(STATUS.UNIMPLEMENTED, `unknown method ${call.path}`);
      return;
    }

    const messages = [];
    stream.on('data', (chunk) => {
      let got;
      try {
        got = call.take(chunk);
      } catch (fault) {
        call.finish(fault.code, fault.message);
        return;
      }
      for (const m of got) {
        entry.messages.push(session || isCheck ? { bytes: m.length } : describeMessage(method, m));
        if (session) session.onMessage(m);
        else messages.push(m);
      }
    });
    stream.on('end', () => {
      if (session) return call.finish(STATUS.OK);
      if (!call.open) return undefined;
      if (misbehave(call, headers['x-peer-fault'], headers)) return undefined;
      if (isCheck) return handleStatus(call, messages, name);
      return handleEcho(call, method, messages, name);
    });
  });
  return server;
}

module.exports = { createGrpcServer };
