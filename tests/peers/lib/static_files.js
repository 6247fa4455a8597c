'use strict';
// /static/{path}: the files under tests/peers/static (API descriptions and
// the documents they reference), as they are on disk. Nothing outside that
// folder is served: the resolved path must stay inside it.
const fs = require('node:fs');
const path = require('node:path');
const { sendBytes, sendJson } = require('./http_util');

const ROOT = path.resolve(__dirname, '..', 'static');

const TYPES = { '.json': 'application/json', '.yaml': 'application/yaml', '.yml': 'application/yaml' };

function serveStatic(res, pathname) {
  let relative;
  try {
    relative = decodeURIComponent(pathname.replace(/^\/static\/?/, ''));
  } catch {
    return sendJson(res, 400, { error: 'bad path' });
  }
  const file = path.resolve(ROOT, relative);
  if (file !== ROOT && !file.startsWith(ROOT + path.sep)) return sendJson(res, 403, { error: 'outside the static folder' });
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch {
    return sendJson(res, 404, { error: 'no such file' });
  }
  const type = TYPES[path.extname(file)] || 'text/plain';
  return sendBytes(res, 200, bytes, { 'content-type': type });
}

module.exports = { serveStatic };
