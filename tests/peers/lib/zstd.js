'use strict';
// zstd for the peers: Node 20's zlib has no zstd. Decoding uses the pinned
// pure-JS fzstd; encoding writes a standard frame of raw (stored) blocks,
// which every conforming decoder accepts.

const MAGIC = Buffer.from([0x28, 0xb5, 0x2f, 0xfd]);
const MAX_BLOCK = 128 * 1024;

function compress(data) {
  const input = Buffer.from(data);
  // Frame header: single segment, 4-byte content size, no checksum, no dictionary.
  const header = Buffer.alloc(5);
  header[0] = 0xa0;
  header.writeUInt32LE(input.length, 1);
  const parts = [MAGIC, header];
  let pos = 0;
  do {
    const size = Math.min(MAX_BLOCK, input.length - pos);
    const last = pos + size >= input.length ? 1 : 0;
    const block = Buffer.alloc(3);
    const word = last | (0 << 1) | (size << 3);
    block.writeUIntLE(word, 0, 3);
    parts.push(block, input.subarray(pos, pos + size));
    pos += size;
  } while (pos < input.length);
  return Buffer.concat(parts);
}

// A frame of RLE blocks: `size` copies of one byte at 4 bytes a block.
function rleFrame(byte, size) {
  // No content size; a 128 KiB window (exponent 7), the largest block size.
  const parts = [MAGIC, Buffer.from([0x00, 7 << 3])];
  let left = size;
  do {
    const n = Math.min(MAX_BLOCK, left);
    const last = n >= left ? 1 : 0;
    const block = Buffer.alloc(4);
    block.writeUIntLE(last | (1 << 1) | (n << 3), 0, 3);
    block[3] = byte;
    parts.push(block);
    left -= n;
  } while (left > 0);
  return Buffer.concat(parts);
}

// Loaded on first use, so the other peers still run where `npm ci` has
// not been run in tests/peers.
let fzstd = null;
function decompress(data) {
  if (!fzstd) fzstd = require('fzstd');
  return Buffer.from(fzstd.decompress(new Uint8Array(data)));
}

module.exports = { compress, decompress, rleFrame };
