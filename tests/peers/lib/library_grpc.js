'use strict';
// gRPC servers built from the published libraries (@grpc/grpc-js, its
// proto-loader and its reflection service), so that the client is checked
// against an implementation it did not write itself. They serve the Echo and
// Status services of protos/ by the same rules as the raw peers:
//
//   Say      text repeated, the metadata received, big, mood, at, padding of
//            pad_bytes bytes; waits delay_ms first (the library itself ends a
//            call whose deadline passes). Head x-peer-listener, trailer
//            x-peer-trailer: done.
//   Fail     ends with status code and message, x-peer-detail: fail in the
//            trailers; trailers_only skips the response head.
//   Chatter  server streaming, for clients to refuse.
//   Check    SERVING with the request's mood.
//
// The library decompresses gzip and deflate requests and refuses others; it
// never compresses replies. createLibraryGrpc returns null when the packages
// are not installed.
//
// Reflection serves the files as protoc compiled them (the peers' descriptor
// index): the files that proto-loader regroups by package declare none of
// their imports, so no client can build a descriptor pool from them.
const path = require('node:path');
const { installed, lazyRelay } = require('./lazy');

const PROTO_FILES = ['quorvel/peer/v1/echo.proto', 'quorvel/peer/v1/status.proto'];
const MAX_PADDING = 64 * 1024 * 1024;

const PACKAGES = ['@grpc/grpc-js', '@grpc/proto-loader', '@grpc/reflection'];

function loadLibraries() {
  return {
    grpc: require('@grpc/grpc-js'),
    loader: require('@grpc/proto-loader'),
    reflection: require('@grpc/reflection'),
  };
}

// The services of protos/, read once for all the servers.
let definition = null;
function packageDefinition(loader, protos) {
  definition ??= loader.loadSync(
    PROTO_FILES.map((f) => path.join(protos, f)),
    { includeDirs: [protos], longs: String, enums: String, defaults: false, oneofs: true },
  );
  return definition;
}

// Text metadata as a plain object (binary entries left out).
function plainMetadata(metadata) {
  const out = {};
  for (const [key, value] of Object.entries(metadata.getMap())) {
    if (typeof value === 'string') out[key] = value;
  }
  return out;
}

function handlers(grpc, name) {
  const head = () => {
    const m = new grpc.Metadata();
    m.set('x-peer-listener', name);
    return m;
  };
  const trailer = () => {
    const m = new grpc.Metadata();
    m.set('x-peer-trailer', 'done');
    return m;
  };
  const reply = (call, req) => ({
    text: (req.text || '').repeat(Math.max(1, req.repeat || 0)),
    metadata: plainMetadata(call.metadata),
    big: req.big,
    mood: req.mood,
    at: { seconds: Math.floor(Date.now() / 1000), nanos: (Date.now() % 1000) * 1e6 },
    padding: Buffer.alloc(Math.min(req.padBytes || 0, MAX_PADDING), 'x'),
  });
  const later = (call, ms, fn) => {
    if (!ms) return fn();
    const t = setTimeout(() => {
      if (!call.cancelled) fn();
    }, ms);
    call.on('cancelled', () => clearTimeout(t));
    return undefined;
  };
  return {
    echo: {
      Say(call, callback) {
        later(call, call.request.delayMs, () => {
          call.sendMetadata(head());
          callback(null, reply(call, call.request), trailer());
        });
      },
      Fail(call, callback) {
        const req = call.request;
        if (!req.trailersOnly) call.sendMetadata(head());
        const metadata = new grpc.Metadata();
        metadata.set('x-peer-detail', 'fail');
        if (req.code === 0) return callback(null, { text: 'ok' }, trailer());
        return callback({ code: req.code, details: req.message, metadata });
      },
      Chatter(call) {
        call.sendMetadata(head());
        const n = Math.min(100, Math.max(1, call.request.repeat || 0));
        for (let i = 0; i < n; i++) call.write(reply(call, { ...call.request, repeat: 1 }));
        call.end(trailer());
      },
    },
    status: {
      Check(call, callback) {
        call.sendMetadata(head());
        callback(null, { status: 'SERVING', mood: call.request.mood }, trailer());
      },
    },
  };
}

// Logs each call as the raw peers do: path, metadata, messages received, and
// the client's address and port as the connection (equal: one connection).
function logger(grpc, log, name) {
  return (method, call) => {
    let entry = null;
    const listener = new grpc.ServerListenerBuilder()
      .withOnReceiveMetadata((metadata, next) => {
        entry = log.add(name, {
          kind: 'grpc',
          connection: call.getPeer(),
          path: method.path,
          metadata: plainMetadata(metadata),
          messages: 0,
        });
        next(metadata);
      })
      .withOnReceiveMessage((message, next) => {
        if (entry) entry.messages += 1;
        next(message);
      })
      .build();
    const responder = new grpc.ResponderBuilder().withStart((next) => next(listener)).build();
    return new grpc.ServerInterceptingCall(call, responder);
  };
}

// One server: `tls` null for h2c, else { key, cert, ca, mutual };
// `reflection` false leaves the reflection service out; `index` is the
// peers' descriptor index (lib/descriptors.js).
// The listener's port answers at once; the library and its server start when
// the first connection arrives (lib/lazy.js). Null when the packages are not
// installed.
async function createLibraryGrpc(options) {
  if (!installed(PACKAGES)) return null;
  return lazyRelay('127.0.0.1', () => startLibraryGrpc(options));
}

async function startLibraryGrpc({ log, name, tls, reflection, protos, index }) {
  const libs = loadLibraries();
  const { grpc } = libs;
  const loaded = grpc.loadPackageDefinition(packageDefinition(libs.loader, protos));
  const server = new grpc.Server({ interceptors: [logger(grpc, log, name)] });
  const h = handlers(grpc, name);
  server.addService(loaded.quorvel.peer.v1.Echo.service, h.echo);
  server.addService(loaded.quorvel.peer.v1.Status.service, h.status);
  if (reflection) {
    const compiled = { files: { fileDescriptorProtos: [...index.files.values()].map((f) => f.bytes) } };
    new libs.reflection.ReflectionService(compiled).addToServer(server);
  }
  const credentials = tls
    ? grpc.ServerCredentials.createSsl(
        tls.mutual ? Buffer.from(tls.ca) : null,
        [{ private_key: Buffer.from(tls.key), cert_chain: Buffer.from(tls.cert) }],
        Boolean(tls.mutual),
      )
    : grpc.ServerCredentials.createInsecure();
  const port = await new Promise((resolve, reject) => {
    server.bindAsync('127.0.0.1:0', credentials, (err, bound) => (err ? reject(err) : resolve(bound)));
  });
  return { port, close: () => server.forceShutdown() };
}

module.exports = { createLibraryGrpc };
