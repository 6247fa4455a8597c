'use strict';
// The gRPC server reflection service, v1 and v1alpha (same messages). The
// x-peer-reflection request header picks a misbehaviour for tests:
//   v1alpha-only     v1 is not registered (Unimplemented)
//   none             neither version is registered
//   unavailable      both versions answer Unavailable
//   v1-list-error    v1 answers the service listing with error_response 12
//   only-reflection  the listing names only the reflection services
//   list-files       the listing is answered with a file response
//   all-in-one       a symbol's file comes with all its imports at once
//   refuse-import    file_by_filename answers error_response 5
//   wrong-name       file_by_filename answers a file under another name
//   endless-imports  every file served imports one more, without end
//   wide-imports     every file served imports 100 new ones, without end
//   flood-imports    a service's file imports flood/0.proto, which comes
//                    with 2100 more files in one reply
//   stream-error     a file request's stream fails with Internal
//   symbol-error     v1 answers a service's file request with
//                    error_response 12 (v1alpha serves it)
//   list-error-code  the listing is answered with error_response 3
//   silent-end       the stream ends OK without a reply
//   bad-file         a service's file is bytes that are no FileDescriptorProto
//   file-as-list     a file request is answered with a service listing
//   bad-wire         the reply's file_descriptor_response has wire type 0
const pw = require('./protowire');
const { STATUS } = require('./grpc_call');
const { withImports } = require('./descriptors');

const V1 = 'grpc.reflection.v1.ServerReflection';
const V1ALPHA = 'grpc.reflection.v1alpha.ServerReflection';
const PATHS = { [`/${V1}/ServerReflectionInfo`]: 'v1', [`/${V1ALPHA}/ServerReflectionInfo`]: 'v1alpha' };

function decodeRequest(bytes) {
  const f = pw.decode(bytes);
  const has = (n) => f.some((x) => x.field === n);
  return {
    host: pw.str(f, 1),
    fileByFilename: has(3) ? pw.str(f, 3) : null,
    fileContainingSymbol: has(4) ? pw.str(f, 4) : null,
    fileContainingExtension: has(5),
    allExtensionNumbersOfType: has(6) ? pw.str(f, 6) : null,
    listServices: has(7) ? pw.str(f, 7) : null,
  };
}

function response(raw, host) {
  const w = new pw.Writer();
  if (host) w.string(1, host);
  w.bytes(2, raw);
  return w;
}

function filesReply(raw, host, files) {
  const inner = new pw.Writer();
  for (const file of files) inner.bytes(1, file);
  return response(raw, host).message(4, inner).finish();
}

function errorReply(raw, host, code, message) {
  return response(raw, host).message(7, new pw.Writer().varint(1, code).string(2, message)).finish();
}

function listReply(raw, host, names) {
  const inner = new pw.Writer();
  for (const n of names) inner.message(1, new pw.Writer().string(1, n));
  return response(raw, host).message(6, inner).finish();
}

// A FileDescriptorProto with a name and one import, for endless-imports.
function syntheticFile(n) {
  return new pw.Writer()
    .string(1, `endless/${n}.proto`)
    .string(2, 'endless')
    .string(3, `endless/${n + 1}.proto`)
    .finish();
}

// wide/{n}.proto, importing wide/{100n+1}.proto ... wide/{100n+100}.proto.
const WIDE = 100;
function wideFile(n) {
  const w = new pw.Writer().string(1, `wide/${n}.proto`).string(2, 'wide');
  for (let i = 1; i <= WIDE; i++) w.string(3, `wide/${n * WIDE + i}.proto`);
  return w.finish();
}

// A FileDescriptorProto with a name and optional imports.
function namedFile(name, imports = []) {
  const w = new pw.Writer().string(1, name).string(2, 'flood');
  for (const i of imports) w.string(3, i);
  return w.finish();
}

// The same file bytes with field 1 (name) replaced.
function renamed(bytes, name) {
  const w = new pw.Writer().string(1, name);
  for (const f of pw.decode(bytes)) {
    if (f.field === 1) continue;
    if (f.wire === pw.WIRE_LEN) w.bytes(f.field, f.value);
    else if (f.wire === 0) w.varint(f.field, f.value);
    else throw new Error('unexpected fixed-width field in a file descriptor');
  }
  return w.finish();
}

class ReflectionSession {
  constructor(call, version, index) {
    this.call = call;
    this.version = version;
    this.index = index;
    this.mode = call.headers['x-peer-reflection'] || '';
    this.requests = 0;
  }

  // Whether this version refuses the whole call; true when it answered.
  refuseCall() {
    const { mode, version } = this;
    if (mode === 'none' || (mode === 'v1alpha-only' && version === 'v1')) {
      const name = version === 'v1' ? V1 : V1ALPHA;
      this.call.finish(STATUS.UNIMPLEMENTED, `unknown service ${name}`);
      return true;
    }
    if (mode === 'unavailable') {
      this.call.finish(STATUS.UNAVAILABLE, 'reflection is unavailable');
      return true;
    }
    return false;
  }

  onMessage(raw) {
    // A refusal waits for the first request: answered before the client has
    // sent it, the stream is reset under the upload and the reset can reach
    // the client before the status does.
    if (this.requests === 0 && this.refuseCall()) {
      this.requests = 1;
      return;
    }
    if (!this.call.open) return;
    const call = this.call;
    const { mode, index } = this;
    this.requests += 1;
    let req;
    try {
      req = decodeRequest(raw);
    } catch (err) {
      return call.finish(STATUS.INVALID_ARGUMENT, `bad reflection request: ${err.message}`);
    }
    if (mode === 'stream-error' && req.listServices === null) {
      return call.finish(STATUS.INTERNAL, 'reflection exploded');
    }
    if (mode === 'silent-end') return call.finish(STATUS.OK);
    call.sendHead();
    const host = req.host;
    if (mode === 'list-error-code' && req.listServices !== null) {
      return call.sendMessage(errorReply(raw, host, STATUS.INVALID_ARGUMENT, 'listing refused'));
    }
    if (req.listServices === null) {
      if (mode === 'symbol-error' && this.version === 'v1' && req.fileContainingSymbol !== null) {
        return call.sendMessage(errorReply(raw, host, STATUS.UNIMPLEMENTED, 'no files in v1'));
      }
      if (mode === 'bad-file') return call.sendMessage(filesReply(raw, host, [Buffer.from([0x0a, 0x05, 0x61])]));
      if (mode === 'file-as-list') return call.sendMessage(listReply(raw, host, ['a.B']));
      if (mode === 'bad-wire') return call.sendMessage(response(raw, host).varint(4, 1).finish());
    }
    if (req.listServices !== null) {
      if (mode === 'v1-list-error' && this.version === 'v1') {
        return call.sendMessage(errorReply(raw, host, STATUS.UNIMPLEMENTED, 'listing is not implemented'));
      }
      if (mode === 'list-files') {
        return call.sendMessage(filesReply(raw, host, []));
      }
      const names = mode === 'only-reflection' ? [V1, V1ALPHA] : [...index.services, V1, V1ALPHA];
      return call.sendMessage(listReply(raw, host, names));
    }
    if (req.fileContainingSymbol !== null) {
      const symbol = req.fileContainingSymbol;
      if (mode === 'endless-imports') return call.sendMessage(filesReply(raw, host, [syntheticFile(0)]));
      if (mode === 'wide-imports') return call.sendMessage(filesReply(raw, host, [wideFile(0)]));
      if (mode === 'flood-imports') {
        return call.sendMessage(filesReply(raw, host, [namedFile('flood/root.proto', ['flood/0.proto'])]));
      }
      const file = index.symbols.get(symbol);
      if (!file) return call.sendMessage(errorReply(raw, host, STATUS.NOT_FOUND, `symbol not found: ${symbol}`));
      const files = mode === 'all-in-one' ? withImports(index, file) : [index.files.get(file)];
      return call.sendMessage(filesReply(raw, host, files.map((f) => f.bytes)));
    }
    if (req.fileByFilename !== null) {
      const name = req.fileByFilename;
      if (mode === 'endless-imports') {
        const m = /^endless\/(\d+)\.proto$/.exec(name);
        if (m) return call.sendMessage(filesReply(raw, host, [syntheticFile(Number(m[1]))]));
      }
      if (mode === 'wide-imports') {
        const m = /^wide\/(\d+)\.proto$/.exec(name);
        if (m) return call.sendMessage(filesReply(raw, host, [wideFile(Number(m[1]))]));
      }
      if (mode === 'flood-imports' && name === 'flood/0.proto') {
        const files = Array.from({ length: 2101 }, (_, i) => namedFile(`flood/${i}.proto`));
        return call.sendMessage(filesReply(raw, host, files));
      }
      if (mode === 'refuse-import') {
        return call.sendMessage(errorReply(raw, host, STATUS.NOT_FOUND, `file not found: ${name}`));
      }
      const file = index.files.get(name);
      if (!file) return call.sendMessage(errorReply(raw, host, STATUS.NOT_FOUND, `file not found: ${name}`));
      const bytes = mode === 'wrong-name' ? renamed(file.bytes, `renamed/${name}`) : file.bytes;
      return call.sendMessage(filesReply(raw, host, [bytes]));
    }
    if (req.allExtensionNumbersOfType !== null) {
      const type = req.allExtensionNumbersOfType;
      if (!index.messages.has(type)) {
        return call.sendMessage(errorReply(raw, host, STATUS.NOT_FOUND, `type not found: ${type}`));
      }
      return call.sendMessage(response(raw, host).message(5, new pw.Writer().string(1, type)).finish());
    }
    return call.sendMessage(errorReply(raw, host, STATUS.NOT_FOUND, 'extensions are not indexed'));
  }
}

module.exports = { PATHS, ReflectionSession };
