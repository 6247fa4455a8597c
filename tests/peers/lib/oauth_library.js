'use strict';
// An OAuth 2.0 / OpenID Connect server built from the published
// oauth2-mock-server package (discovery, client credentials, refresh
// tokens), so the client is checked against an implementation it did not
// write itself. Its issuer is http://127.0.0.1:{port}; every request it
// answers is logged under the listener name, with the form it parsed.
//
// The package is an ES module, loaded with import() on the first request;
// startOAuthLibrary resolves to null when it is not installed.
const http = require('node:http');
const { installed, lazyHandler } = require('./lazy');

async function startOAuthLibrary(ctx, name, host) {
  if (!installed(['oauth2-mock-server'])) return null;
  const server = http.createServer();
  // The package and its signing key are made when the first request comes.
  const handle = lazyHandler(async () => {
    const lib = await import('oauth2-mock-server');
    const issuer = new lib.OAuth2Issuer();
    await issuer.keys.generate('RS256');
    issuer.url = `http://${host}:${server.address().port}`;
    return new lib.OAuth2Service(issuer).requestHandler;
  });
  server.on('request', (req, res) => {
    // The package's own body parser reads the form; the entry is written
    // once it has, and before the answer leaves.
    const writeHead = res.writeHead;
    res.writeHead = function logged(...args) {
      const url = new URL(req.url, 'http://peer.invalid');
      ctx.log.add(name, {
        kind: 'http',
        method: req.method,
        path: url.pathname,
        url: req.url,
        headers: req.headers,
        form: req.body && typeof req.body === 'object' ? req.body : null,
      });
      return writeHead.apply(this, args);
    };
    handle(req, res);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, host, resolve);
  });
  return server;
}

module.exports = { startOAuthLibrary };
