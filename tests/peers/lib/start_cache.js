'use strict';
// Start-up work that every peer run would repeat the same way (the private
// PKI, the compiled descriptor set), done once per cache folder and reused.
// QUORVEL_PEER_CACHE names that folder; the test runner sets it to one in
// the build tree. Without it each run makes its own copy in its own folder.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const DAY_MS = 24 * 60 * 60 * 1000;

function cacheRoot() {
  const root = process.env.QUORVEL_PEER_CACHE;
  return root ? path.resolve(root) : null;
}

// A short digest of texts and file contents, to name what was made of them.
function digest(parts) {
  const h = crypto.createHash('sha256');
  for (const p of parts) h.update(Buffer.isBuffer(p) ? p : String(p)).update('\0');
  return h.digest('hex').slice(0, 16);
}

// Drops `kind-*` folders of `root` older than a day, so stale entries do not
// pile up; a younger one may still be in use by a run that started earlier.
function pruneStale(root, kind, keep) {
  for (const name of fs.readdirSync(root)) {
    if (name === keep || !name.startsWith(`${kind}-`)) continue;
    const p = path.join(root, name);
    try {
      if (Date.now() - fs.statSync(p).mtimeMs > DAY_MS) fs.rmSync(p, { recursive: true, force: true });
    } catch {
      // another run removed it first
    }
  }
}

// The folder `make(folder)` filled for `kind` and `key`: found in the cache,
// or made now in a private folder and renamed into place. Renaming is atomic,
// so a reader never sees a half-made folder; when two runs race, the first
// rename wins and the other's copy is dropped. Without a cache, `own` (the
// run's own folder) is filled and returned.
async function cachedFolder(kind, key, own, make) {
  const root = cacheRoot();
  if (!root) {
    await make(own);
    return own;
  }
  const name = `${kind}-${key}`;
  const final = path.join(root, name);
  if (fs.existsSync(final)) return final;
  fs.mkdirSync(root, { recursive: true });
  const scratch = fs.mkdtempSync(path.join(root, `.${name}-`));
  try {
    await make(scratch);
    fs.renameSync(scratch, final);
  } catch (err) {
    fs.rmSync(scratch, { recursive: true, force: true });
    if (!fs.existsSync(final)) throw err;
  }
  pruneStale(root, kind, name);
  return final;
}

module.exports = { cachedFolder, digest };
