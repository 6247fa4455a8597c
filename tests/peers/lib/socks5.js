'use strict';
// A SOCKS5 proxy (CONNECT only): without credentials it offers the
// no-authentication method, with them only username/password. It only ever
// connects to loopback addresses.
const net = require('node:net');
const { isLoopbackHost } = require('./http_util');

const REPLY_OK = 0x00;
const REPLY_NOT_ALLOWED = 0x02;
const REPLY_REFUSED = 0x05;
const REPLY_COMMAND = 0x07;
const REPLY_ADDRESS = 0x08;

function createSocks5({ log, name, credentials }) {
  return net.createServer((socket) => {
    socket.on('error', () => {});
    let buf = Buffer.alloc(0);
    let state = 'greeting';
    const entry = { kind: 'socks5', method: null, user: null, authOk: null, target: null, reply: null };

    const reply = (code, port = 0) => {
      const out = Buffer.from([0x05, code, 0x00, 0x01, 127, 0, 0, 1, (port >> 8) & 0xff, port & 0xff]);
      socket.write(out);
      entry.reply = code;
    };
    const fail = (code) => {
      reply(code);
      log.add(name, entry);
      socket.end();
    };

    const onData = (chunk) => {
      buf = Buffer.concat([buf, chunk]);
      for (;;) {
        if (state === 'greeting') {
          if (buf.length < 2) return;
          const n = buf[1];
          if (buf.length < 2 + n) return;
          if (buf[0] !== 0x05) return socket.destroy();
          const methods = [...buf.subarray(2, 2 + n)];
          buf = buf.subarray(2 + n);
          const wanted = credentials ? 0x02 : 0x00;
          if (!methods.includes(wanted)) {
            entry.method = 'none acceptable';
            log.add(name, entry);
            socket.end(Buffer.from([0x05, 0xff]));
            return;
          }
          entry.method = credentials ? 'username/password' : 'none';
          socket.write(Buffer.from([0x05, wanted]));
          state = credentials ? 'auth' : 'request';
        } else if (state === 'auth') {
          if (buf.length < 2) return;
          const ulen = buf[1];
          if (buf.length < 3 + ulen) return;
          const plen = buf[2 + ulen];
          if (buf.length < 3 + ulen + plen) return;
          const user = buf.subarray(2, 2 + ulen).toString('utf8');
          const pass = buf.subarray(3 + ulen, 3 + ulen + plen).toString('utf8');
          buf = buf.subarray(3 + ulen + plen);
          entry.user = user;
          entry.authOk = user === credentials.username && pass === credentials.password;
          socket.write(Buffer.from([0x01, entry.authOk ? 0x00 : 0x01]));
          if (!entry.authOk) {
            log.add(name, entry);
            socket.end();
            return;
          }
          state = 'request';
        } else if (state === 'request') {
          if (buf.length < 5) return;
          const [ver, cmd, , atyp] = buf;
          let host;
          let len;
          if (atyp === 0x01) {
            len = 4 + 4 + 2;
            if (buf.length < len) return;
            host = [...buf.subarray(4, 8)].join('.');
          } else if (atyp === 0x03) {
            len = 5 + buf[4] + 2;
            if (buf.length < len) return;
            host = buf.subarray(5, 5 + buf[4]).toString('utf8');
          } else if (atyp === 0x04) {
            len = 4 + 16 + 2;
            if (buf.length < len) return;
            const words = [];
            for (let i = 0; i < 8; i++) words.push(buf.readUInt16BE(4 + 2 * i).toString(16));
            host = words.join(':').replace(/^(0:)+/, '::').replace(/^::(0:)*/, '::');
          } else {
            return fail(REPLY_ADDRESS);
          }
          const port = buf.readUInt16BE(len - 2);
          buf = buf.subarray(len);
          entry.target = `${atyp === 0x04 ? `[${host}]` : host}:${port}`;
          entry.addressType = { 1: 'ipv4', 3: 'domain', 4: 'ipv6' }[atyp];
          if (ver !== 0x05 || cmd !== 0x01) return fail(REPLY_COMMAND);
          if (!isLoopbackHost(host)) return fail(REPLY_NOT_ALLOWED);
          socket.removeListener('data', onData);
          socket.pause();
          const upstream = net.connect({ host: host === '::1' ? '::1' : host, port }, () => {
            reply(REPLY_OK, upstream.localPort);
            log.add(name, entry);
            if (buf.length) upstream.write(buf);
            upstream.pipe(socket);
            socket.pipe(upstream);
            socket.resume();
          });
          upstream.on('error', () => {
            if (entry.reply === null) fail(REPLY_REFUSED);
            else socket.destroy();
          });
          socket.on('close', () => upstream.destroy());
          return;
        } else {
          return;
        }
      }
    };
    socket.on('data', onData);
  });
}

module.exports = { createSocks5 };
