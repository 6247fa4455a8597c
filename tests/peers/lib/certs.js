'use strict';
// Creates the private PKI of one peer run with the openssl command line:
// a CA that signs the server certificate (127.0.0.1 and localhost), a
// certificate for another host name and a client certificate, plus a
// second, unrelated CA with its own client certificate that the peers must
// refuse.
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { promisify } = require('node:util');
const { cachedFolder, digest } = require('./start_cache');

const run = promisify(execFile);
const EC = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

async function openssl(args) {
  try {
    await run('openssl', args, { timeout: 20000 });
  } catch (err) {
    throw new Error(`openssl ${args[0]} failed: ${err.stderr || err.message}`);
  }
}

async function makeCa(dir, name, subject) {
  const cert = path.join(dir, `${name}.pem`);
  const key = path.join(dir, `${name}.key`);
  await openssl(['req', '-x509', ...EC, '-keyout', key, '-out', cert, '-days', '2',
    '-subj', `/CN=${subject}`, '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  return { cert, key };
}

async function makeLeaf(dir, name, ca, subject, extensions) {
  const cert = path.join(dir, `${name}.pem`);
  const key = path.join(dir, `${name}.key`);
  const ext = extensions.flatMap((e) => ['-addext', e]);
  await openssl(['req', '-x509', '-CA', ca.cert, '-CAkey', ca.key, ...EC, '-keyout', key,
    '-out', cert, '-days', '2', '-subj', `/CN=${subject}`,
    '-addext', 'basicConstraints=critical,CA:FALSE', ...ext]);
  return { cert, key };
}

// A leaf signed by `ca` whose validity ended a day before it began: every
// verifier calls it expired, whatever the clock says.
async function makeExpiredLeaf(dir, name, ca, subject, extensions) {
  const cert = path.join(dir, `${name}.pem`);
  const key = path.join(dir, `${name}.key`);
  const csr = path.join(dir, `${name}.csr`);
  const ext = extensions.flatMap((e) => ['-addext', e]);
  await openssl(['req', '-new', ...EC, '-keyout', key, '-out', csr, '-subj', `/CN=${subject}`,
    '-addext', 'basicConstraints=critical,CA:FALSE', ...ext]);
  await openssl(['x509', '-req', '-in', csr, '-CA', ca.cert, '-CAkey', ca.key,
    '-copy_extensions', 'copyall', '-days', '-1', '-out', cert]);
  return { cert, key };
}

// Writes every key and certificate into `dir`.
async function makePki(dir) {
  const [ca, rogueCa] = await Promise.all([
    makeCa(dir, 'ca', 'quorvel test CA'),
    makeCa(dir, 'rogue-ca', 'quorvel rogue CA'),
  ]);
  const serverExt = ['subjectAltName=IP:127.0.0.1,DNS:localhost', 'extendedKeyUsage=serverAuth'];
  await Promise.all([
    makeLeaf(dir, 'server', ca, '127.0.0.1',
      ['subjectAltName=IP:127.0.0.1,DNS:localhost', 'extendedKeyUsage=serverAuth']),
    // Signed by the trusted CA but for another host: fails name checks only.
    makeLeaf(dir, 'other-name', ca, 'wrong.invalid',
      ['subjectAltName=DNS:wrong.invalid', 'extendedKeyUsage=serverAuth']),
    makeLeaf(dir, 'client', ca, 'quorvel-test-client', ['extendedKeyUsage=clientAuth']),
    makeLeaf(dir, 'rogue-client', rogueCa, 'quorvel-rogue-client',
      ['extendedKeyUsage=clientAuth']),
    makeExpiredLeaf(dir, 'expired', ca, '127.0.0.1', serverExt),
    // Its own issuer: trusted only by whoever trusts this very certificate.
    (async () => {
      const cert = path.join(dir, 'self-signed.pem');
      const key = path.join(dir, 'self-signed.key');
      await openssl(['req', '-x509', ...EC, '-keyout', key, '-out', cert, '-days', '2',
        '-subj', '/CN=127.0.0.1', ...serverExt.flatMap((e) => ['-addext', e])]);
      return { cert, key };
    })(),
  ]);
}

// Paths and PEM texts of everything the listeners and tests need, from a
// folder makePki filled.
function readPki(dir) {
  const file = (name, ext) => path.join(dir, `${name}.${ext}`);
  const pair = (name) => ({ cert: file(name, 'pem'), key: file(name, 'key') });
  const [ca, server, otherName, client, rogueClient, expired, selfSigned] = [
    'ca', 'server', 'other-name', 'client', 'rogue-client', 'expired', 'self-signed'].map(pair);
  const read = (p) => fs.readFileSync(p, 'utf8');
  return {
    ca: ca.cert,
    serverCert: server.cert,
    serverKey: server.key,
    clientCert: client.cert,
    clientKey: client.key,
    rogueClientCert: rogueClient.cert,
    rogueClientKey: rogueClient.key,
    selfSignedCert: selfSigned.cert,
    pem: {
      ca: read(ca.cert),
      serverCert: read(server.cert),
      serverKey: read(server.key),
      otherNameCert: read(otherName.cert),
      otherNameKey: read(otherName.key),
      expiredCert: read(expired.cert),
      expiredKey: read(expired.key),
      selfSignedCert: read(selfSigned.cert),
      selfSignedKey: read(selfSigned.key),
    },
  };
}

// The PKI of one peer run: made in `dir`, or, with a cache, made once a day
// (the certificates are valid for two) and shared by the runs of that day.
async function createPki(dir) {
  const source = fs.readFileSync(__filename);
  const day = new Date().toISOString().slice(0, 10);
  return readPki(await cachedFolder('pki', `${day}-${digest([source])}`, dir, makePki));
}

module.exports = { createPki };
