'use strict';
// One gRPC call on an HTTP/2 stream: length-prefixed message framing,
// message compression (gzip, deflate, zstd), response head, messages and the
// status in trailers or, before any message, in a trailers-only response.
const zlib = require('node:zlib');
const zstd = require('./zstd');

const CODECS = {
  gzip: { compress: zlib.gzipSync, decompress: zlib.gunzipSync },
  deflate: { compress: zlib.deflateSync, decompress: zlib.inflateSync },
  zstd: { compress: zstd.compress, decompress: zstd.decompress },
};
const ACCEPTED = 'identity,gzip,deflate,zstd';

const STATUS = {
  OK: 0, CANCELLED: 1, UNKNOWN: 2, INVALID_ARGUMENT: 3, DEADLINE_EXCEEDED: 4, NOT_FOUND: 5,
  UNIMPLEMENTED: 12, INTERNAL: 13, UNAVAILABLE: 14,
};

// grpc-message is percent-encoded outside printable ASCII.
function encodeGrpcMessage(text) {
  const bytes = Buffer.from(String(text), 'utf8');
  let out = '';
  for (const b of bytes) {
    out += b >= 0x20 && b <= 0x7e && b !== 0x25 ? String.fromCharCode(b) : `%${b.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return out;
}

// "30000000u" and friends, in milliseconds; null when absent or malformed.
function parseTimeout(text) {
  const m = /^(\d{1,8})([HMSmun])$/.exec(text || '');
  if (!m) return null;
  const unit = { H: 3600000, M: 60000, S: 1000, m: 1, u: 0.001, n: 0.000001 }[m[2]];
  return Number(m[1]) * unit;
}

class GrpcCall {
  constructor(stream, headers) {
    this.stream = stream;
    this.headers = headers;
    this.path = headers[':path'];
    this.requestEncoding = headers['grpc-encoding'] || 'identity';
    this.replyEncoding = chooseReplyEncoding(headers);
    this.timeoutMs = parseTimeout(headers['grpc-timeout']);
    this.headSent = false;
    this.finished = false;
    this.pending = Buffer.alloc(0);
    this.trailers = null;
    stream.on('error', () => {});
  }

  metadata() {
    const out = {};
    for (const [k, v] of Object.entries(this.headers)) {
      if (!k.startsWith(':')) out[k] = Array.isArray(v) ? v.join(', ') : String(v);
    }
    return out;
  }

  // Feeds received bytes; returns complete messages (decompressed) or
  // throws { code, message } for a framing or compression fault.
  take(chunk) {
    this.pending = Buffer.concat([this.pending, chunk]);
    const out = [];
    while (this.pending.length >= 5) {
      const flag = this.pending[0];
      const len = this.pending.readUInt32BE(1);
      if (this.pending.length < 5 + len) break;
      let msg = this.pending.subarray(5, 5 + len);
      this.pending = this.pending.subarray(5 + len);
      if (flag === 1) {
        const codec = CODECS[this.requestEncoding];
        if (!codec) {
          throw { code: STATUS.INTERNAL, message: `compressed message with grpc-encoding ${this.requestEncoding}` };
        }
        try {
          msg = codec.decompress(msg);
        } catch (err) {
          throw { code: STATUS.INTERNAL, message: `cannot decompress the message: ${err.message}` };
        }
      } else if (flag !== 0) {
        throw { code: STATUS.INTERNAL, message: `bad message flag ${flag}` };
      }
      out.push(Buffer.from(msg));
    }
    return out;
  }

  get open() {
    return !this.finished && !this.stream.destroyed && !this.stream.closed;
  }

  sendHead(metadata = {}) {
    if (this.headSent || !this.open) return;
    this.headSent = true;
    const head = {
      ':status': 200,
      'content-type': 'application/grpc',
      'grpc-accept-encoding': ACCEPTED,
      ...metadata,
    };
    if (this.replyEncoding !== 'identity') head['grpc-encoding'] = this.replyEncoding;
    this.stream.respond(head, { waitForTrailers: true });
    this.stream.on('wantTrailers', () => {
      try {
        this.stream.sendTrailers(this.trailers || { 'grpc-status': '0' });
      } catch {
        // The client went away first.
      }
    });
  }

  sendMessage(bytes) {
    if (!this.open) return;
    this.sendHead();
    let body = bytes;
    let flag = 0;
    if (this.replyEncoding !== 'identity') {
      body = CODECS[this.replyEncoding].compress(bytes);
      flag = 1;
    }
    const prefix = Buffer.alloc(5);
    prefix[0] = flag;
    prefix.writeUInt32BE(body.length, 1);
    this.stream.write(Buffer.concat([prefix, body]));
  }

  // Ends the call; before any head this is a trailers-only response.
  finish(code, message = '', metadata = {}) {
    if (!this.open) return;
    const status = { 'grpc-status': String(code), ...metadata };
    if (message) status['grpc-message'] = encodeGrpcMessage(message);
    if (!this.headSent) {
      this.finished = true;
      this.stream.respond({ ':status': 200, 'content-type': 'application/grpc', ...status }, { endStream: true });
      return;
    }
    this.trailers = status;
    this.finished = true;
    this.stream.end();
  }
}

// The reply encoding: forced by x-peer-reply-encoding, else the first
// supported compression the client accepts, else none.
function chooseReplyEncoding(headers) {
  const forced = headers['x-peer-reply-encoding'];
  if (forced && (forced === 'identity' || CODECS[forced])) return forced;
  const accepted = String(headers['grpc-accept-encoding'] || '')
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s === 'gzip' || s === 'zstd');
  return accepted[0] || 'identity';
}

module.exports = { GrpcCall, STATUS, CODECS, ACCEPTED };
