'use strict';
// The routes every HTTP listener serves (HTTP/1.1, HTTPS with h2, h2c).
// Each request is logged before it is answered; /__admin routes are not.
const zlib = require('node:zlib');
const zstd = require('./zstd');
const { handleGraphql } = require('./graphql');
const {
  sendJson,
  sendBytes,
  readBody,
  queryObject,
  rawQueryPairs,
  headerMapFromRaw,
  rawHeaderList,
} = require('./http_util');
const { describeBody } = require('./request_log');
const { serveStatic } = require('./static_files');

const connectionIds = new WeakMap();
let nextConnection = 0;

function connectionOf(req) {
  const key = req.stream ? req.stream.session : req.socket;
  if (!key) return 0;
  if (!connectionIds.has(key)) connectionIds.set(key, ++nextConnection);
  return connectionIds.get(key);
}

function tlsSocketOf(req) {
  return req.stream ? req.stream.session && req.stream.session.socket : req.socket;
}

function clientCertName(req) {
  const socket = tlsSocketOf(req);
  if (!socket || typeof socket.getPeerCertificate !== 'function') return null;
  const cert = socket.getPeerCertificate();
  return cert && cert.subject ? cert.subject.CN || null : null;
}

// What the peer saw of one request: the echo body and the log entry.
function describeRequest(req, url, body, listener) {
  const out = {
    listener: listener.name,
    protocol: req.httpVersion === '2.0' ? 'h2' : `http/${req.httpVersion}`,
    method: req.method,
    path: url.pathname,
    url: req.url,
    rawQuery: url.search.startsWith('?') ? url.search.slice(1) : '',
    query: queryObject(url.searchParams),
    authority: req.headers[':authority'] || req.headers.host || null,
    headers: headerMapFromRaw(req.rawHeaders),
    headerList: rawHeaderList(req.rawHeaders).filter(([k]) => !k.startsWith(':')),
    ...describeBody(body),
    ...parsedBody(req.headers['content-type'], body),
    secure: listener.secure,
    clientCert: listener.secure ? clientCertName(req) : null,
    connection: connectionOf(req),
    remotePort: (req.socket && req.socket.remotePort) || null,
  };
  return out;
}

// Form and multipart bodies, taken apart so tests need not parse them.
function parsedBody(contentType, body) {
  const type = String(contentType || '').toLowerCase();
  if (type.startsWith('application/x-www-form-urlencoded')) {
    return { form: queryObject(new URLSearchParams(body.toString('utf8'))) };
  }
  const m = /^multipart\/form-data;.*boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(String(contentType || ''));
  if (!m) return {};
  const delimiter = Buffer.from(`--${m[1] || m[2]}`);
  const parts = [];
  let pos = body.indexOf(delimiter);
  while (pos >= 0) {
    const start = pos + delimiter.length;
    if (body.subarray(start, start + 2).toString() === '--') break;
    const next = body.indexOf(delimiter, start);
    if (next < 0) break;
    const raw = body.subarray(start + 2, next - 2); // CRLF after the delimiter and before the next
    const split = raw.indexOf('\r\n\r\n');
    const head = split < 0 ? '' : raw.subarray(0, split).toString('utf8');
    const content = split < 0 ? raw : raw.subarray(split + 4);
    const headers = {};
    for (const line of head.split('\r\n')) {
      const colon = line.indexOf(':');
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const disposition = headers['content-disposition'] || '';
    const name = /\bname="([^"]*)"/.exec(disposition);
    const filename = /\bfilename="([^"]*)"/.exec(disposition);
    parts.push({
      name: name ? name[1] : null,
      filename: filename ? filename[1] : null,
      contentType: headers['content-type'] || null,
      headers,
      ...describeBody(content),
    });
    pos = next;
  }
  return { multipart: parts };
}

function createRouter(ctx, listener) {
  return async function route(req, res) {
    let url;
    try {
      url = new URL(req.url, 'http://peer.invalid');
    } catch {
      return sendJson(res, 400, { error: 'bad request target' });
    }
    // A body of any size, counted and dropped: requests larger than the
    // other routes read are logged with their size only.
    if (url.pathname === '/sink') {
      let bodyBytes = 0;
      try {
        await new Promise((resolve, reject) => {
          req.on('data', (c) => { bodyBytes += c.length; });
          req.on('end', resolve);
          req.on('error', reject);
        });
      } catch {
        return res.destroy();
      }
      ctx.log.add(listener.name, { kind: 'http', listener: listener.name, method: req.method, path: url.pathname, bodyBytes });
      return sendJson(res, 200, { bodyBytes });
    }
    let body;
    try {
      body = await readBody(req);
    } catch (err) {
      return sendJson(res, 413, { error: err.message });
    }
    if (url.pathname.startsWith('/__admin/')) return admin(ctx, req, res, url);
    const seen = describeRequest(req, url, body, listener);
    ctx.log.add(listener.name, { kind: 'http', ...seen });
    try {
      await dispatch(ctx, listener, req, res, url, body, seen);
    } catch (err) {
      process.stderr.write(`peer: ${req.method} ${req.url}: ${err.stack}\n`);
      if (!res.headersSent) sendJson(res, 500, { error: String(err.message) });
      else res.destroy();
    }
  };
}

function admin(ctx, req, res, url) {
  const p = url.pathname;
  if (p === '/__admin/log' && req.method === 'GET') {
    return sendJson(res, 200, ctx.log.list(url.searchParams.get('listener')));
  }
  if (p === '/__admin/reset' && (req.method === 'POST' || req.method === 'DELETE')) {
    ctx.log.reset();
    res.writeHead(204);
    return res.end();
  }
  if (p === '/__admin/oauth/revoke' && req.method === 'POST') {
    ctx.oauth.revokeAccessTokens();
    res.writeHead(204);
    return res.end();
  }
  if (p === '/__admin/info' && req.method === 'GET') return sendJson(res, 200, ctx.info());
  const scenario = /^\/__admin\/scenario\/([^/]+)(\/revoke)?$/.exec(p);
  if (scenario && scenario[2] && req.method === 'POST') {
    ctx.scenarios.revoke(scenario[1]);
    res.writeHead(204);
    return res.end();
  }
  if (scenario && !scenario[2] && req.method === 'GET') {
    return sendJson(res, 200, ctx.scenarios.describe(scenario[1]));
  }
  return sendJson(res, 404, { error: 'no such admin route' });
}

// Where the request came in, as an origin for absolute URLs.
function originOf(req, listener) {
  const authority = req.headers[':authority'] || req.headers.host || `127.0.0.1:${listener.port}`;
  return `${listener.secure ? 'https' : 'http'}://${authority}`;
}

// The target of a redirect route: `to` as written, else built from the
// named listener (default: this one), `host` (default: the listener's own
// address) and `path` (/echo).
function redirectTarget(ctx, listener, q) {
  if (q.has('to')) return q.get('to');
  const name = q.get('listener');
  const path = q.get('path') || '/echo';
  if (!name) return path;
  const target = ctx.listeners[name];
  if (!target) throw new Error(`no listener named ${name}`);
  const host = q.get('host') || target.host || '127.0.0.1';
  return `${target.secure ? 'https' : 'http'}://${host}:${target.port}${path}`;
}

function redirect(res, code, location, setCookies = []) {
  const headers = { location, 'content-type': 'text/plain' };
  if (setCookies.length) headers['set-cookie'] = setCookies;
  sendBytes(res, code, Buffer.from(`redirecting to ${location}\n`), headers);
}

// Body bytes cycle through a-z, so byte i is 'a' + i % 26.
const PATTERN = Buffer.from('abcdefghijklmnopqrstuvwxyz'.repeat(2522)); // 65572 bytes
function patternBytes(start, size) {
  const offset = start % 26;
  if (offset + size <= PATTERN.length) return Buffer.from(PATTERN.subarray(offset, offset + size));
  const buf = Buffer.alloc(size);
  for (let done = 0; done < size; ) {
    const piece = patternBytes(start + done, Math.min(65536, size - done));
    piece.copy(buf, done);
    done += piece.length;
  }
  return buf;
}

// The groups of /rendezvous requests still held, by key.
const rendezvous = new Map();

// A timer that dies with the response (a client that gives up).
function later(res, ms, fn) {
  const timer = setTimeout(fn, ms);
  res.on('close', () => clearTimeout(timer));
}

async function dispatch(ctx, listener, req, res, url, body, seen) {
  const q = url.searchParams;
  const parts = url.pathname.split('/').filter((s) => s.length > 0);
  const head = parts[0] || '';

  // Discovery documents for any issuer path on this origin.
  for (const doc of ['/.well-known/openid-configuration', '/.well-known/oauth-authorization-server']) {
    if (url.pathname.endsWith(doc)) {
      const prefix = url.pathname.slice(0, -doc.length);
      return ctx.oauth.handleDiscovery(res, originOf(req, listener), prefix);
    }
  }

  switch (head) {
    case 'echo':
      return sendJson(res, 200, seen);

    case 'status': {
      const code = Number(parts[1]);
      if (!Number.isInteger(code) || code < 200 || code > 599) {
        return sendJson(res, 400, { error: 'status must be 200..599' });
      }
      const headers = { 'content-type': q.get('type') || 'text/plain' };
      for (const h of q.getAll('header')) {
        const colon = h.indexOf(':');
        if (colon > 0) headers[h.slice(0, colon).trim().toLowerCase()] = h.slice(colon + 1).trim();
      }
      const text = q.has('body') ? q.get('body') : `status ${code}\n`;
      return sendBytes(res, code, Buffer.from(text, 'utf8'), headers);
    }

    case 'redirect': {
      const code = Number(parts[1] || 302);
      return redirect(res, code, redirectTarget(ctx, listener, q), q.getAll('setCookie'));
    }

    case 'redirect-chain': {
      // /redirect-chain/N: N redirects in all (relative Locations), the
      // last one to `final` (default /echo).
      const n = Number(parts[1] || 0);
      const code = Number(q.get('code') || 302);
      if (n > 1) return redirect(res, code, `/redirect-chain/${n - 1}${url.search}`);
      if (n === 1) return redirect(res, code, q.get('final') || '/echo');
      return sendJson(res, 200, seen);
    }

    case 'redirect-loop': {
      const code = Number(q.get('code') || 302);
      return redirect(res, code, `/redirect-loop${url.search}`);
    }

    case 'cookies': {
      if (parts[1] === 'set' || parts[1] === 'set-raw') {
        const cookies =
          parts[1] === 'set'
            ? [...q].filter(([k]) => k !== 'redirect').map(([k, v]) => `${k}=${v}; Path=/`)
            : q.getAll('c');
        if (q.has('redirect')) return redirect(res, 302, q.get('redirect'), cookies);
        const headers = { 'content-type': 'application/json' };
        if (cookies.length) headers['set-cookie'] = cookies;
        return sendBytes(res, 200, Buffer.from(JSON.stringify({ set: cookies })), headers);
      }
      const header = req.headers.cookie || null;
      const cookies = {};
      if (header) {
        for (const piece of header.split(';')) {
          const eq = piece.indexOf('=');
          if (eq > 0) cookies[piece.slice(0, eq).trim()] = piece.slice(eq + 1).trim();
        }
      }
      return sendJson(res, 200, { cookies, header });
    }

    case 'response-headers': {
      // Each query pair becomes a response header; %XX may hold any byte.
      const headers = {};
      for (const [k, v] of rawQueryPairs(req.url)) {
        const name = k.toLowerCase();
        if (name in headers) headers[name] = [].concat(headers[name], v);
        else headers[name] = v;
      }
      const out = { 'content-type': 'application/json', ...headers };
      return sendBytes(res, 200, Buffer.from(JSON.stringify({ headers: Object.keys(headers) })), out);
    }

    case 'compressed': {
      const encoding = parts[1] || 'gzip';
      let plain;
      if (q.has('size')) plain = patternBytes(0, Number(q.get('size')));
      else plain = Buffer.from(JSON.stringify({ encoding, text: q.get('text') || 'compressed hello' }));
      const encoders = {
        gzip: zlib.gzipSync,
        deflate: zlib.deflateSync,
        br: zlib.brotliCompressSync,
        zstd: zstd.compress,
        identity: (b) => b,
      };
      if (!encoders[encoding]) return sendJson(res, 400, { error: `unknown encoding ${encoding}` });
      const headers = { 'content-type': q.has('size') ? 'text/plain' : 'application/json' };
      if (encoding !== 'identity') headers['content-encoding'] = encoding;
      return sendBytes(res, 200, encoders[encoding](plain), headers);
    }

    case 'bytes': {
      // /bytes/N: N bytes of a-z. chunked=1 leaves out Content-Length;
      // chunk=K and interval=MS trickle the body in K-byte writes; fill=HH
      // sends that one byte (hex) N times instead.
      const size = Number(parts[1] || 0);
      const fill = q.has('fill') ? Number.parseInt(q.get('fill'), 16) : null;
      const bytesAt = fill === null ? patternBytes : (start, n) => Buffer.alloc(n, fill);
      const chunk = Math.max(1, Number(q.get('chunk') || 64 * 1024));
      const interval = Number(q.get('interval') || 0);
      const chunked = q.get('chunked') === '1' || interval > 0;
      const headers = { 'content-type': 'text/plain' };
      if (!chunked) headers['content-length'] = String(size);
      res.writeHead(200, headers);
      let sent = 0;
      let timer = null;
      res.on('close', () => clearTimeout(timer));
      const pump = () => {
        while (sent < size && !res.destroyed) {
          const n = Math.min(chunk, size - sent);
          const ok = res.write(bytesAt(sent, n));
          sent += n;
          if (interval > 0 && sent < size) {
            timer = setTimeout(pump, interval);
            return;
          }
          if (!ok) {
            res.once('drain', pump);
            return;
          }
        }
        res.end();
      };
      return pump();
    }

    case 'base64': {
      // Standard or URL-safe alphabet; the path keeps any '/' of the data.
      const data = decodeURIComponent(url.pathname.slice('/base64/'.length));
      const bytes = Buffer.from(data.replace(/-/g, '+').replace(/_/g, '/'), 'base64');
      return sendBytes(res, 200, bytes, { 'content-type': q.get('type') || 'application/octet-stream' });
    }

    case 'drop': {
      // /drop: the connection closes without an answer; ?after=N: a head
      // promising N + 100 bytes (none with ?unsized), N bytes of body, then
      // the close. On h2 the stream is reset instead, with ?code= (default
      // 2, INTERNAL_ERROR), before the body's end.
      const socket = req.stream ? req.stream.session.socket : req.socket;
      const code = Number(q.get('code') || 2);
      if (!q.has('after')) {
        if (req.stream) req.stream.close(code);
        else socket.destroy();
        return undefined;
      }
      const n = Number(q.get('after'));
      const head = { 'content-type': 'text/plain' };
      if (!q.has('unsized')) head['content-length'] = String(n + 100);
      res.writeHead(200, head);
      res.write(patternBytes(0, n), () => {
        if (req.stream) req.stream.close(code);
        else socket.destroy();
      });
      return undefined;
    }

    case 'many-headers': {
      // /many-headers/N: N response headers x-many-{i} (?size= bytes of
      // value each, default 24), for header blocks of many frames.
      const n = Number(parts[1] || 1000);
      const value = 'v'.repeat(Number(q.get('size') || 24));
      const headers = { 'content-type': 'text/plain' };
      for (let i = 0; i < n; i++) headers[`x-many-${i}`] = value;
      return sendBytes(res, 200, Buffer.from(`${n} headers\n`), headers);
    }

    case 'bomb': {
      // /bomb/zstd/N: N bytes of 'a' as zstd RLE blocks: about 4 bytes on
      // the wire for every 128 KiB decoded.
      if (parts[1] !== 'zstd') return sendJson(res, 400, { error: 'only zstd bombs' });
      const body = zstd.rleFrame(0x61, Number(parts[2] || 0));
      return sendBytes(res, 200, body, { 'content-type': 'text/plain', 'content-encoding': 'zstd' });
    }

    case 'delay': {
      const ms = Number(parts[1] || 1000);
      return later(res, ms, () => sendJson(res, 200, seen));
    }

    case 'rendezvous': {
      // /rendezvous/KEY?count=N: the requests naming KEY are held until N
      // of them are in, then all are answered at once with 200 and
      // {arrived: N}; any still held after wait=MS (default 5000) are
      // answered 504 with the number that had arrived. So only a client
      // that sends them side by side sees 200.
      const key = parts[1] || '';
      const count = Math.max(1, Number(q.get('count') || 2));
      const wait = Number(q.get('wait') || 5000);
      let group = rendezvous.get(key);
      if (!group) {
        group = { replies: [] };
        rendezvous.set(key, group);
        group.timer = setTimeout(() => {
          rendezvous.delete(key);
          for (const reply of group.replies) reply(504);
        }, wait);
      }
      group.replies.push((status) => {
        if (!res.destroyed) sendJson(res, status, { arrived: group.replies.length });
      });
      if (group.replies.length >= count) {
        clearTimeout(group.timer);
        rendezvous.delete(key);
        for (const reply of group.replies) reply(200);
      }
      return undefined;
    }

    case 'basic-auth': {
      const [, user, pass] = parts;
      const m = /^Basic\s+(.+)$/i.exec(req.headers.authorization || '');
      const given = m ? Buffer.from(m[1], 'base64').toString('utf8') : null;
      if (given === `${user}:${pass}`) return sendJson(res, 200, { authenticated: true, user });
      return sendJson(res, 401, { authenticated: false }, { 'www-authenticate': 'Basic realm="peer"' });
    }

    case 'static':
      return serveStatic(res, url.pathname);

    case 'graphql':
      return handleGraphql(req, res, body, url);

    case 'mcp':
      return ctx.mcp.handle(req, res, body, url);

    case 'scenario':
      if (parts[2] === 'token') return ctx.scenarios.issue(res, parts[1], q);
      if (parts[2] === 'protected') return ctx.scenarios.check(res, parts[1], q, seen, body);
      break;

    case 'clerk-api':
      return ctx.idp.clerkBackend(req, res, parts, body);

    case 'clerk-fe':
      return ctx.idp.clerkFrontend(req, res, parts, body, url);

    case 'firebase':
      return ctx.idp.firebase(req, res, parts, body, url);

    case 'supabase':
      return ctx.idp.supabase(req, res, parts, body, url);

    case 'realms':
      // A Keycloak realm's token endpoint: /realms/{realm}/protocol/openid-connect/token.
      if (parts.slice(2).join('/') === 'protocol/openid-connect/token') {
        return ctx.oauth.handleToken(req, res, body, url);
      }
      break;

    case 'aws':
      return ctx.aws.handleSigned(req, res, body, sendJson);

    case 'sts':
      if (req.method === 'POST') return ctx.aws.handleSts(req, res, body, url, sendBytes);
      break;

    case 'oauth':
      if (parts[1] === 'token') return ctx.oauth.handleToken(req, res, body, url);
      if (parts[1] === 'protected') return ctx.oauth.handleProtected(req, res);
      if (parts[1] === 'jwks') return sendJson(res, 200, { keys: [] });
      break;

    default:
      break;
  }
  return sendJson(res, 404, { error: 'no route', path: url.pathname });
}

module.exports = { createRouter };
