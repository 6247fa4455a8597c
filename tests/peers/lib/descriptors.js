'use strict';
// Compiles the peers' .proto files with protoc into a descriptor set and
// indexes its files by name and by the symbols they define, for the
// reflection service.
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { promisify } = require('node:util');
const pw = require('./protowire');
const { cachedFolder, digest } = require('./start_cache');

const run = promisify(execFile);

function protoFiles(root) {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.proto')) out.push(path.relative(root, p));
    }
  };
  walk(root);
  return out.sort();
}

// Compiles the .proto files under `protoRoot` into `dir`/peer.protoset (or
// reuses the cached set of the same files) and returns its path and index.
async function compileProtos(protoRoot, dir) {
  const files = protoFiles(protoRoot);
  const key = digest(files.flatMap((f) => [f, fs.readFileSync(path.join(protoRoot, f))]));
  const folder = await cachedFolder('protoset', key, dir, async (into) => {
    const out = path.join(into, 'peer.protoset');
    try {
      await run('protoc', ['-I', protoRoot, '--include_imports', `--descriptor_set_out=${out}`, ...files],
        { timeout: 20000 });
    } catch (err) {
      throw new Error(`protoc failed: ${err.stderr || err.message}`);
    }
  });
  const file = path.join(folder, 'peer.protoset');
  return { file, index: indexDescriptorSet(fs.readFileSync(file)) };
}

// Names a DescriptorProto defines: itself, its nested messages and enums.
function messageSymbols(prefix, bytes, out) {
  const fields = pw.decode(bytes);
  const name = `${prefix}${pw.str(fields, 1)}`;
  out.push(name);
  for (const nested of pw.all(fields, 3)) messageSymbols(`${name}.`, nested, out);
  for (const e of pw.all(fields, 4)) out.push(`${name}.${pw.str(pw.decode(e), 1)}`);
}

function indexDescriptorSet(setBytes) {
  const files = new Map(); // name -> { name, bytes, deps }
  const symbols = new Map(); // full symbol -> file name
  const services = [];
  const messages = new Set();
  for (const fileBytes of pw.all(pw.decode(setBytes), 1)) {
    const fields = pw.decode(fileBytes);
    const name = pw.str(fields, 1);
    const pkg = pw.str(fields, 2);
    const prefix = pkg ? `${pkg}.` : '';
    const defined = [];
    for (const m of pw.all(fields, 4)) {
      const before = defined.length;
      messageSymbols(prefix, m, defined);
      for (const s of defined.slice(before)) messages.add(s);
    }
    for (const e of pw.all(fields, 5)) defined.push(`${prefix}${pw.str(pw.decode(e), 1)}`);
    for (const s of pw.all(fields, 6)) {
      const sf = pw.decode(s);
      const service = `${prefix}${pw.str(sf, 1)}`;
      services.push(service);
      defined.push(service);
      for (const m of pw.all(sf, 2)) defined.push(`${service}.${pw.str(pw.decode(m), 1)}`);
    }
    for (const sym of defined) symbols.set(sym, name);
    files.set(name, { name, bytes: Buffer.from(fileBytes), deps: pw.all(fields, 3).map((d) => d.toString('utf8')) });
  }
  return { files, symbols, services, messages };
}

// The file and every file it imports, directly or not, dependencies first.
function withImports(index, name) {
  const order = [];
  const seen = new Set();
  const visit = (n) => {
    if (seen.has(n) || !index.files.has(n)) return;
    seen.add(n);
    for (const d of index.files.get(n).deps) visit(d);
    order.push(index.files.get(n));
  };
  visit(name);
  return order;
}

module.exports = { compileProtos, withImports };
