'use strict';
// A minimal protobuf wire-format reader and writer: enough for the echo
// messages, the reflection messages and descriptor files, without a schema
// compiler at run time.

const WIRE_VARINT = 0;
const WIRE_I64 = 1;
const WIRE_LEN = 2;
const WIRE_I32 = 5;

// Decodes a buffer into a list of { field, wire, value } in wire order.
// LEN values stay Buffers; varints are BigInt so 64-bit values survive.
function decode(buf) {
  const out = [];
  let pos = 0;
  const varint = () => {
    let result = 0n;
    let shift = 0n;
    for (;;) {
      if (pos >= buf.length) throw new Error('truncated varint');
      const b = buf[pos++];
      result |= BigInt(b & 0x7f) << shift;
      if ((b & 0x80) === 0) return result;
      shift += 7n;
      if (shift > 63n) throw new Error('varint too long');
    }
  };
  while (pos < buf.length) {
    const key = Number(varint());
    const field = key >>> 3;
    const wire = key & 7;
    if (field === 0) throw new Error('field number 0');
    let value;
    if (wire === WIRE_VARINT) {
      value = varint();
    } else if (wire === WIRE_I64) {
      if (pos + 8 > buf.length) throw new Error('truncated fixed64');
      value = buf.subarray(pos, pos + 8);
      pos += 8;
    } else if (wire === WIRE_LEN) {
      const len = Number(varint());
      if (pos + len > buf.length) throw new Error('truncated length-delimited field');
      value = buf.subarray(pos, pos + len);
      pos += len;
    } else if (wire === WIRE_I32) {
      if (pos + 4 > buf.length) throw new Error('truncated fixed32');
      value = buf.subarray(pos, pos + 4);
      pos += 4;
    } else {
      throw new Error(`unsupported wire type ${wire}`);
    }
    out.push({ field, wire, value });
  }
  return out;
}

function encodeVarint(value) {
  let v = BigInt.asUintN(64, BigInt(value));
  const bytes = [];
  do {
    let b = Number(v & 0x7fn);
    v >>= 7n;
    if (v !== 0n) b |= 0x80;
    bytes.push(b);
  } while (v !== 0n);
  return Buffer.from(bytes);
}

// Builds a message field by field; values at their default are the
// caller's choice to skip (proto3 leaves them out).
class Writer {
  constructor() {
    this.parts = [];
  }
  key(field, wire) {
    this.parts.push(encodeVarint((field << 3) | wire));
  }
  varint(field, value) {
    this.key(field, WIRE_VARINT);
    this.parts.push(encodeVarint(value));
    return this;
  }
  bytes(field, value) {
    const buf = Buffer.isBuffer(value) ? value : Buffer.from(value, 'utf8');
    this.key(field, WIRE_LEN);
    this.parts.push(encodeVarint(buf.length), buf);
    return this;
  }
  string(field, value) {
    return this.bytes(field, Buffer.from(String(value), 'utf8'));
  }
  message(field, writer) {
    return this.bytes(field, writer.finish());
  }
  finish() {
    return Buffer.concat(this.parts);
  }
}

// Field lookups over a decoded list.
function first(fields, number) {
  const f = fields.find((x) => x.field === number);
  return f ? f.value : undefined;
}
function all(fields, number) {
  return fields.filter((x) => x.field === number).map((x) => x.value);
}
function str(fields, number) {
  const v = first(fields, number);
  return v === undefined ? '' : Buffer.from(v).toString('utf8');
}
function int(fields, number) {
  const v = first(fields, number);
  return v === undefined ? 0n : v;
}

module.exports = { decode, encodeVarint, Writer, first, all, str, int, WIRE_LEN };
