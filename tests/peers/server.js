#!/usr/bin/env node
'use strict';
// The test peers: every listener quorvel's tests talk to, on 127.0.0.1 and
// ephemeral ports. When all are listening it prints one JSON line (the ready
// line) with the ports, the CA file and the other fixture paths.
//
//   node server.js [--exit-with-stdin]
//
// --exit-with-stdin: stop when standard input closes, so a test process
// that dies never leaves its peers behind.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const http2 = require('node:http2');
const https = require('node:https');
const { createPki } = require('./lib/certs');
const { compileProtos } = require('./lib/descriptors');
const { RequestLog } = require('./lib/request_log');
const { createRouter } = require('./lib/http_routes');
const { McpServer } = require('./lib/mcp');
const { OAuthServer } = require('./lib/oauth');
const { TokenScenarios } = require('./lib/token_scenarios');
const { IdentityProviders } = require('./lib/identity_providers');
const { AwsPeer } = require('./lib/aws');
const { createHttpProxy } = require('./lib/http_proxy');
const { createSocks5 } = require('./lib/socks5');
const { createGrpcServer } = require('./lib/grpc_server');
const { createEarlyReply } = require('./lib/early_reply');
const { createLibraryRouter } = require('./lib/library_servers');
const { createLibraryGrpc } = require('./lib/library_grpc');
const { startOAuthLibrary } = require('./lib/oauth_library');

const HOST = '127.0.0.1';
// A second loopback address, for redirects and cookies that cross hosts.
const OTHER_HOST = '127.0.0.2';
const PROXY_CREDENTIALS = { username: 'proxy-user', password: 'proxy-pass' };
const SOCKS_CREDENTIALS = { username: 'socks-user', password: 'socks-pass' };
// Room for header blocks far over 16 KiB (/many-headers), in both directions.
const BIG_HEADERS = { maxSendHeaderBlockLength: 1 << 20, settings: { maxHeaderListSize: 1 << 20 } };

function listen(server, host) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, host, () => {
      server.removeListener('error', reject);
      resolve(server.address().port);
    });
  });
}

async function main() {
  const args = process.argv.slice(2);
  const servers = [];
  let dir = null;
  let stopping = false;
  const stop = (code) => {
    if (stopping) return;
    stopping = true;
    for (const s of servers) {
      try {
        s.close();
        if (typeof s.closeAllConnections === 'function') s.closeAllConnections();
      } catch {
        // already closed
      }
    }
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
    process.exit(code);
  };
  process.on('SIGTERM', () => stop(0));
  process.on('SIGINT', () => stop(0));
  if (args.includes('--exit-with-stdin')) {
    process.stdin.on('data', () => {});
    process.stdin.on('end', () => stop(0));
    process.stdin.on('error', () => stop(0));
  }

  // Made only once the handlers above can remove it again.
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-peers-'));
  const [pki, { file: protoset, index }] = await Promise.all([
    createPki(dir),
    compileProtos(path.join(__dirname, 'protos'), dir),
  ]);
  const tls = { key: pki.pem.serverKey, cert: pki.pem.serverCert };
  const mtls = { ...tls, ca: pki.pem.ca, requestCert: true, rejectUnauthorized: true };

  const log = new RequestLog();
  const listeners = {};
  const ctx = {
    log,
    listeners,
    mcp: new McpServer(),
    oauth: new OAuthServer(),
    scenarios: new TokenScenarios(),
    idp: new IdentityProviders(),
    aws: new AwsPeer(),
    info: null,
  };

  const add = async (name, server, secure, host = HOST) => {
    server.on('clientError', (err, socket) => socket.destroy());
    server.on('tlsClientError', () => {});
    servers.push(server);
    const port = await listen(server, host);
    listeners[name] = { name, port, secure, host };
    return listeners[name];
  };
  const httpServer = (name, server, secure, host = HOST) => {
    const entry = { name, port: 0, secure };
    server.on('request', createRouter(ctx, entry));
    return add(name, server, secure, host).then((l) => {
      entry.port = l.port;
    });
  };

  // The OAuth server of the published package, when installed; its signing
  // key is made while the other listeners start.
  const oauthLibrary = startOAuthLibrary(ctx, 'oauthLibrary', HOST).then((server) => {
    if (!server) return;
    servers.push(server);
    listeners.oauthLibrary = { name: 'oauthLibrary', port: server.address().port, secure: false, host: HOST };
  });

  const plain = http.createServer();
  plain.keepAliveTimeout = 30000;
  await Promise.all([
    httpServer('http', plain, false),
    httpServer('https', http2.createSecureServer({ ...tls, allowHTTP1: true, ...BIG_HEADERS }), true),
    httpServer('mtls', http2.createSecureServer({ ...mtls, allowHTTP1: true }), true),
    httpServer('httpsOtherName', http2.createSecureServer({
      key: pki.pem.otherNameKey, cert: pki.pem.otherNameCert, allowHTTP1: true,
    }), true),
    // TLS that offers no h2 in ALPN: clients must settle for HTTP/1.1.
    httpServer('https1', https.createServer({ ...tls }), true),
    httpServer('httpsExpired', http2.createSecureServer({
      key: pki.pem.expiredKey, cert: pki.pem.expiredCert, allowHTTP1: true,
    }), true),
    httpServer('httpsSelfSigned', http2.createSecureServer({
      key: pki.pem.selfSignedKey, cert: pki.pem.selfSignedCert, allowHTTP1: true,
    }), true),
    httpServer('httpOtherHost', http.createServer(), false, OTHER_HOST),
    httpServer('h2c', http2.createServer({ ...BIG_HEADERS }), false),
    add('proxy', createHttpProxy({ log, name: 'proxy', credentials: null }), false),
    add('proxyAuth', createHttpProxy({ log, name: 'proxyAuth', credentials: PROXY_CREDENTIALS }), false),
    add('socks', createSocks5({ log, name: 'socks', credentials: null }), false),
    add('socksAuth', createSocks5({ log, name: 'socksAuth', credentials: SOCKS_CREDENTIALS }), false),
    add('grpc', createGrpcServer({ log, name: 'grpc', tls: null, index }), false),
    add('grpcs', createGrpcServer({ log, name: 'grpcs', tls, index }), true),
    add('grpcsMtls', createGrpcServer({ log, name: 'grpcsMtls', tls: mtls, index }), true),
    add('grpcEarlyTwice', createEarlyReply({ log, name: 'grpcEarlyTwice', earlyConnections: 2 }), false),
    add('grpcEarlyAlways', createEarlyReply({ log, name: 'grpcEarlyAlways', earlyConnections: Infinity }), false),
    oauthLibrary,
  ]);

  // Servers of the published GraphQL and MCP libraries, when installed.
  const libraryEntry = { name: 'libraries', port: 0, secure: false };
  const libraryRouter = createLibraryRouter(ctx, libraryEntry);
  if (libraryRouter) {
    const server = http.createServer(libraryRouter);
    const l = await add('libraries', server, false);
    libraryEntry.port = l.port;
  }

  // gRPC servers of the published library, when installed: with reflection
  // over h2c, TLS and mutual TLS, and one without reflection.
  const protos = path.join(__dirname, 'protos');
  const libraryGrpc = [
    ['grpcJs', null, true],
    ['grpcJsTls', tls, true],
    ['grpcJsMtls', { ...tls, ca: pki.pem.ca, mutual: true }, true],
    ['grpcJsBare', null, false],
  ];
  for (const [name, secure, reflection] of libraryGrpc) {
    const server = await createLibraryGrpc({ log, name, tls: secure, reflection, protos, index });
    if (!server) break;
    servers.push(server);
    listeners[name] = { name, port: server.port, secure: Boolean(secure), host: HOST };
  }

  const ports = {};
  for (const [name, l] of Object.entries(listeners)) ports[name] = l.port;
  const ready = {
    ready: true,
    pid: process.pid,
    host: HOST,
    ports,
    dir,
    ca: pki.ca,
    clientCert: pki.clientCert,
    clientKey: pki.clientKey,
    rogueClientCert: pki.rogueClientCert,
    rogueClientKey: pki.rogueClientKey,
    selfSignedCert: pki.selfSignedCert,
    otherHost: OTHER_HOST,
    protoset,
    protos: path.join(__dirname, 'protos'),
    credentials: {
      proxy: PROXY_CREDENTIALS,
      socks: SOCKS_CREDENTIALS,
      oauth: ctx.oauth.credentials(),
      identityProviders: ctx.idp.fixtures(),
      aws: ctx.aws.credentials(),
    },
  };
  ctx.info = () => ready;
  process.stdout.write(`${JSON.stringify(ready)}\n`);
}

process.on('uncaughtException', (err) => {
  process.stderr.write(`peer: uncaught: ${err && err.stack ? err.stack : err}\n`);
});

main().catch((err) => {
  process.stderr.write(`peer: cannot start: ${err && err.stack ? err.stack : err}\n`);
  process.exit(1);
});
