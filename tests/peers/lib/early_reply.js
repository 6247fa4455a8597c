'use strict';
// A hand-written HTTP/2 listener that answers stream 1 with a trailers-only
// gRPC status (Unimplemented) as soon as the request head arrives, then
// resets the stream cleanly (NO_ERROR), as a server that refuses a call
// from its headers alone does while the request message is still coming.
// It never opens the flow-control windows, so a message past 64 KiB is
// still held by the client when the reply and the reset reach it, in one
// read.
//
// The first `earlyConnections` connections after a log reset get that early
// reply; later ones open the windows and get the same status after the
// whole request was read.
const net = require('node:net');

const FRAME = { DATA: 0, HEADERS: 1, RST_STREAM: 3, SETTINGS: 4, WINDOW_UPDATE: 8 };
const SETTING_INITIAL_WINDOW_SIZE = 4;
const DEFAULT_WINDOW = 65535;
const MAX_WINDOW = 0x7fffffff;
const FLAG = { END_STREAM: 0x1, ACK: 0x1, END_HEADERS: 0x4 };
const PREFACE_BYTES = 24;

function frame(type, flags, stream, payload = Buffer.alloc(0)) {
  const head = Buffer.alloc(9);
  head.writeUIntBE(payload.length, 0, 3);
  head[3] = type;
  head[4] = flags;
  head.writeUInt32BE(stream, 5);
  return Buffer.concat([head, payload]);
}

// HPACK: ":status: 200" from the static table, the rest as literals
// without indexing and without Huffman coding.
function statusHead(message) {
  const literal = (name, value) =>
    Buffer.concat([Buffer.from([0x00, name.length]), Buffer.from(name),
      Buffer.from([Buffer.byteLength(value)]), Buffer.from(value)]);
  return Buffer.concat([
    Buffer.from([0x88]),
    literal('content-type', 'application/grpc'),
    literal('grpc-status', '12'),
    literal('grpc-message', message),
  ]);
}

function trailersOnly(message) {
  return frame(FRAME.HEADERS, FLAG.END_STREAM | FLAG.END_HEADERS, 1, statusHead(message));
}

function createEarlyReply({ log, name, earlyConnections }) {
  return net.createServer((socket) => {
    const early = log.list(name).length < earlyConnections;
    log.add(name, { kind: 'connection', early });
    socket.on('error', () => {});
    if (early) {
      // The default windows stand and are never opened further, so a
      // request message past 64 KiB cannot all go out.
      socket.write(frame(FRAME.SETTINGS, 0, 0));
    } else {
      const settings = Buffer.alloc(6);
      settings.writeUInt16BE(SETTING_INITIAL_WINDOW_SIZE, 0);
      settings.writeUInt32BE(MAX_WINDOW, 2);
      const increment = Buffer.alloc(4);
      increment.writeUInt32BE(MAX_WINDOW - DEFAULT_WINDOW, 0);
      socket.write(Buffer.concat([frame(FRAME.SETTINGS, 0, 0, settings),
        frame(FRAME.WINDOW_UPDATE, 0, 0, increment)]));
    }
    let pending = Buffer.alloc(0);
    let prefaceLeft = PREFACE_BYTES;
    let answered = false;
    const answer = (bytes) => {
      if (!answered) socket.write(bytes);
      answered = true;
    };
    socket.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      const skip = Math.min(prefaceLeft, pending.length);
      pending = pending.subarray(skip);
      prefaceLeft -= skip;
      while (pending.length >= 9) {
        const length = pending.readUIntBE(0, 3);
        if (pending.length < 9 + length) break;
        const [type, flags] = [pending[3], pending[4]];
        const stream = pending.readUInt32BE(5) & 0x7fffffff;
        pending = pending.subarray(9 + length);
        if (type === FRAME.SETTINGS && !(flags & FLAG.ACK)) {
          socket.write(frame(FRAME.SETTINGS, FLAG.ACK, 0));
        } else if (stream === 1 && early && type === FRAME.HEADERS) {
          // The reply and the reset in one write, so in one read.
          answer(Buffer.concat([trailersOnly('the early reply'),
            frame(FRAME.RST_STREAM, 0, 1, Buffer.alloc(4))]));
        } else if (stream === 1 && !early && (flags & FLAG.END_STREAM) &&
                   (type === FRAME.DATA || type === FRAME.HEADERS)) {
          answer(trailersOnly('the reply after the request'));
        }
      }
    });
  });
}

module.exports = { createEarlyReply };
