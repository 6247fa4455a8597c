'use strict';
// Small helpers shared by the HTTP routes.

function sendJson(res, status, value, headers = {}) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  sendBytes(res, status, body, { 'content-type': 'application/json', ...headers });
}

function sendBytes(res, status, body, headers = {}) {
  if (res.headersSent || res.destroyed) return;
  const noBody = status === 204 || status === 304 || (status >= 100 && status < 200);
  const all = { ...headers };
  if (!noBody) all['content-length'] = String(body.length);
  res.writeHead(status, all);
  res.end(noBody ? undefined : body);
}

function readBody(req, limit = 64 * 1024 * 1024) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > limit) {
        reject(new Error('request body too large'));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// Query values keyed by name; a repeated name gives an array.
function queryObject(params) {
  const out = {};
  for (const [k, v] of params) {
    if (!(k in out)) out[k] = v;
    else if (Array.isArray(out[k])) out[k].push(v);
    else out[k] = [out[k], v];
  }
  return out;
}

// Percent-decoding into a byte string (one char per byte), so a route can
// send header values holding arbitrary bytes such as 0xFF.
function decodeBytes(text) {
  const plus = text.replace(/\+/g, ' ');
  return plus.replace(/%([0-9a-fA-F]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16)));
}

// The raw query as (name, byte-string value) pairs.
function rawQueryPairs(url) {
  const q = url.indexOf('?');
  if (q < 0) return [];
  return url
    .slice(q + 1)
    .split('&')
    .filter((p) => p.length > 0)
    .map((p) => {
      const eq = p.indexOf('=');
      const name = eq < 0 ? p : p.slice(0, eq);
      const value = eq < 0 ? '' : p.slice(eq + 1);
      return [decodeBytes(name), decodeBytes(value)];
    });
}

// Whether a host text names this machine's loopback; the peers never
// reach any other address.
function isLoopbackHost(host) {
  const h = String(host).replace(/^\[|\]$/g, '').toLowerCase();
  if (h === 'localhost' || h === '::1') return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
}

function headerMap(headers) {
  const out = {};
  for (const [k, v] of Object.entries(headers)) {
    if (k.startsWith(':')) continue;
    out[k] = Array.isArray(v) ? v.join(', ') : v;
  }
  return out;
}

// Header map from the raw header lines: lower-case names, every repeated
// value kept, joined with ", " (cookie crumbs with "; "). Node's own
// req.headers drops repeats of some names, Content-Type among them.
function headerMapFromRaw(rawHeaders) {
  const out = {};
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) {
    const name = rawHeaders[i].toLowerCase();
    if (name.startsWith(':')) continue;
    const value = rawHeaders[i + 1];
    if (!(name in out)) out[name] = value;
    else out[name] += (name === 'cookie' ? '; ' : ', ') + value;
  }
  return out;
}

function rawHeaderList(rawHeaders) {
  const out = [];
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) out.push([rawHeaders[i], rawHeaders[i + 1]]);
  return out;
}

module.exports = {
  sendJson,
  sendBytes,
  readBody,
  queryObject,
  decodeBytes,
  rawQueryPairs,
  isLoopbackHost,
  headerMap,
  headerMapFromRaw,
  rawHeaderList,
};
