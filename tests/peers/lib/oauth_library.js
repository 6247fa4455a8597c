'use strict';
// An OAuth 2.0 / OpenID Connect server built from the published
// oauth2-mock-server package (discovery, client credentials, refresh
// tokens), so the client is checked against an implementation it did not
// write itself. Its issuer is http://127.0.0.1:{port}; every request it
// answers is logged under the listener name, with the form it parsed.
//
// The package is an ES module: startOAuthLibrary loads it with import()
// and resolves to null when it is not installed.
const http = require('node:http');

async function startOAuthLibrary(ctx, name, host) {
  let lib;
  try {
    lib = await import('oauth2-mock-server');
  } catch {
    return null;
  }
  const issuer = new lib.OAuth2Issuer();
  await issuer.keys.generate('RS256');
  const service = new lib.OAuth2Service(issuer);
  const handle = service.requestHandler;
  const server = http.createServer((req, res) => {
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
  issuer.url = `http://${host}:${server.address().port}`;
  return server;
}

module.exports = { startOAuthLibrary };
