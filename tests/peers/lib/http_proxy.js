'use strict';
// An HTTP forward proxy: absolute-form requests are forwarded, CONNECT opens
// a tunnel. With credentials it demands Basic proxy authentication. It only
// ever connects to loopback addresses.
const http = require('node:http');
const net = require('node:net');
const { isLoopbackHost, headerMap } = require('./http_util');

const HOP_HEADERS = ['proxy-authorization', 'proxy-connection', 'connection', 'keep-alive', 'transfer-encoding'];

// The user name when the Proxy-Authorization header carries the expected
// credentials, false when it carries others, null when it is missing.
function checkAuth(header, credentials) {
  const m = /^Basic\s+(.+)$/i.exec(header || '');
  if (!m) return null;
  const decoded = Buffer.from(m[1], 'base64').toString('utf8');
  const colon = decoded.indexOf(':');
  const user = colon < 0 ? decoded : decoded.slice(0, colon);
  const pass = colon < 0 ? '' : decoded.slice(colon + 1);
  return user === credentials.username && pass === credentials.password ? user : false;
}

// Request headers for the log, without the proxy credentials themselves.
function loggedHeaders(headers) {
  const out = headerMap(headers);
  delete out['proxy-authorization'];
  return out;
}

function createHttpProxy({ log, name, credentials }) {
  const server = http.createServer();
  const authorize = (req) => {
    if (!credentials) return { ok: true, user: null };
    const user = checkAuth(req.headers['proxy-authorization'], credentials);
    return { ok: typeof user === 'string', user: user || null, offered: user !== null };
  };

  server.on('request', (req, res) => {
    const auth = authorize(req);
    let target;
    try {
      target = new URL(req.url);
    } catch {
      target = null;
    }
    const entry = {
      kind: 'forward',
      method: req.method,
      target: req.url,
      headers: loggedHeaders(req.headers),
      authOffered: Boolean(req.headers['proxy-authorization']),
      authOk: auth.ok,
      user: auth.user,
    };
    log.add(name, entry);
    if (!auth.ok) {
      res.writeHead(407, { 'proxy-authenticate': 'Basic realm="peer-proxy"', 'content-length': '0' });
      return res.end();
    }
    if (!target || target.protocol !== 'http:') {
      res.writeHead(400, { 'content-type': 'text/plain' });
      return res.end('the proxy takes absolute http:// URLs\n');
    }
    if (!isLoopbackHost(target.hostname)) {
      res.writeHead(403, { 'content-type': 'text/plain' });
      return res.end('the test proxy only reaches loopback addresses\n');
    }
    let upstream;
    try {
      upstream = http.request(
        {
          host: target.hostname.replace(/^\[|\]$/g, ''),
          port: target.port || 80,
          method: req.method,
          path: target.pathname + target.search,
          headers: fromRaw(req.rawHeaders),
        },
        (up) => {
          res.writeHead(up.statusCode, { ...fromRaw(up.rawHeaders), 'x-peer-proxy': name });
          up.pipe(res);
        },
      );
    } catch (err) {
      res.writeHead(502, { 'content-type': 'text/plain' });
      res.end(`cannot forward: ${err.message}\n`);
      return;
    }
    upstream.on('error', (err) => {
      if (!res.headersSent) {
        res.writeHead(502, { 'content-type': 'text/plain' });
        res.end(`upstream failed: ${err.message}\n`);
      } else {
        res.destroy();
      }
    });
    req.pipe(upstream);
  });

  server.on('connect', (req, socket, head) => {
    const auth = authorize(req);
    const [host, port] = splitHostPort(req.url);
    log.add(name, {
      kind: 'connect',
      target: req.url,
      headers: loggedHeaders(req.headers),
      authOffered: Boolean(req.headers['proxy-authorization']),
      authOk: auth.ok,
      user: auth.user,
    });
    socket.on('error', () => {});
    if (!auth.ok) {
      socket.end('HTTP/1.1 407 Proxy Authentication Required\r\n' +
        'Proxy-Authenticate: Basic realm="peer-proxy"\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    if (!host || !isLoopbackHost(host)) {
      socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const upstream = net.connect({ host: host.replace(/^\[|\]$/g, ''), port: Number(port) }, () => {
      socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head && head.length) upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on('error', () => {
      if (socket.writable) socket.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n');
    });
    socket.on('close', () => upstream.destroy());
  });
  return server;
}

// Headers from raw lines without the hop-by-hop ones; a repeated name
// keeps every value, so what was sent is what arrives.
function fromRaw(rawHeaders) {
  const headers = {};
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) {
    const h = rawHeaders[i].toLowerCase();
    if (HOP_HEADERS.includes(h)) continue;
    const v = rawHeaders[i + 1];
    headers[h] = h in headers ? [].concat(headers[h], v) : v;
  }
  return headers;
}

function splitHostPort(text) {
  const m = /^(\[[^\]]+\]|[^:]+):(\d+)$/.exec(text || '');
  return m ? [m[1], m[2]] : [null, null];
}

module.exports = { createHttpProxy };
