'use strict';
// The HTTP routes whose behaviour tests depend on: MCP sessions and reply
// forms, GraphQL, OAuth, cookies, redirects and the proxy's loopback rule.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startPeers } = require('./helpers');

let peers;
before(async () => {
  peers = await startPeers();
});
after(() => peers.stop());

const ACCEPT = 'application/json, text/event-stream';

function rpc(url, message, headers = {}) {
  return fetch(url, {
    method: 'POST',
    headers: { accept: ACCEPT, 'content-type': 'application/json', ...headers },
    body: JSON.stringify(message),
  });
}

const INIT = {
  jsonrpc: '2.0',
  id: 1,
  method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 't', version: '1' } },
};
const CALL = (name, args) => ({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name, arguments: args } });

test('an MCP session runs from initialize to DELETE and is then gone', async () => {
  const url = `${peers.base}/mcp`;
  const init = await rpc(url, INIT);
  assert.equal(init.status, 200);
  const session = init.headers.get('mcp-session-id');
  assert.ok(session);
  assert.equal((await init.json()).result.protocolVersion, '2025-06-18');

  const headers = { 'mcp-session-id': session, 'mcp-protocol-version': '2025-06-18' };
  const note = await rpc(url, { jsonrpc: '2.0', method: 'notifications/initialized' }, headers);
  assert.equal(note.status, 202);
  const called = await (await rpc(url, CALL('echo', { x: 1 }), headers)).json();
  assert.deepEqual(called.result.structuredContent, { x: 1 });

  assert.equal((await rpc(url, CALL('echo', {}))).status, 400, 'no session header');
  assert.equal((await rpc(url, CALL('echo', {}), { 'mcp-session-id': 'nope' })).status, 404);
  assert.equal((await rpc(url, CALL('echo', {}), { ...headers, 'mcp-protocol-version': '1999-01-01' })).status, 400);
  assert.equal((await fetch(url, { method: 'DELETE', headers })).status, 204);
  assert.equal((await rpc(url, CALL('echo', {}), headers)).status, 404);
});

test('MCP tool outcomes: result, isError, JSON-RPC error, unknown tool', async () => {
  const url = `${peers.base}/mcp?session=0`;
  const cases = [
    ['add', { a: 2, b: 3 }, (m) => assert.deepEqual(m.result.structuredContent, { sum: 5 })],
    ['fail', {}, (m) => assert.equal(m.result.isError, true)],
    ['rpc-error', {}, (m) => assert.equal(m.error.code, -32000)],
    ['missing', {}, (m) => assert.equal(m.error.code, -32602)],
  ];
  for (const [name, args, check] of cases) check(await (await rpc(url, CALL(name, args))).json());
});

test('MCP knobs shape the replies', async () => {
  const sse = await rpc(`${peers.base}/mcp?session=0&reply=sse&progress=1&split=1`, INIT);
  assert.equal(sse.headers.get('content-type'), 'text/event-stream');
  const text = await sse.text();
  const events = text.split('\n\n').filter((e) => e.trim());
  assert.equal(events.length, 2);
  assert.match(events[0], /notifications\/progress/);
  const data = events[1].split('\n').filter((l) => l.startsWith('data:')).map((l) => l.slice(5).trimStart());
  assert.equal(data.length, 2, 'the reply is split over two data lines');
  assert.equal(JSON.parse(data.join('\n')).id, 1);

  const batch = await (await rpc(`${peers.base}/mcp?session=0&reply=batch`, INIT)).json();
  assert.deepEqual(batch.map((m) => m.id), [9999, 1]);

  const older = await rpc(`${peers.base}/mcp?version=2099-01-01`, INIT);
  assert.equal((await older.json()).result.protocolVersion, '2099-01-01');
  const announced = { 'mcp-session-id': older.headers.get('mcp-session-id'), 'mcp-protocol-version': '2099-01-01' };
  assert.equal((await rpc(`${peers.base}/mcp?version=2099-01-01`, CALL('echo', {}), announced)).status, 200);

  const plain = await rpc(`${peers.base}/mcp?session=0`, INIT);
  assert.equal(plain.headers.get('mcp-session-id'), null);
  assert.equal((await fetch(`${peers.base}/mcp?session=0`, { method: 'DELETE' })).status, 405);

  assert.equal((await rpc(`${peers.base}/mcp?initStatus=401`, INIT)).status, 401);
  assert.equal((await rpc(`${peers.base}/mcp?session=0&toolStatus=404`, CALL('echo', {}))).status, 404);
  const empty = await rpc(`${peers.base}/mcp?session=0&empty=1`, CALL('echo', {}));
  assert.equal(empty.status, 200);
  assert.equal(await empty.text(), '');
  const noAccept = await fetch(`${peers.base}/mcp`, { method: 'POST', body: JSON.stringify(INIT) });
  assert.equal(noAccept.status, 406);
});

test('GraphQL echoes the members it was sent and can answer with errors', async () => {
  const post = (body) => fetch(`${peers.base}/graphql`, { method: 'POST', headers: { 'content-type': 'application/json' }, body });
  const echo = (await (await post('{"query":"{ a }","variables":[1,2]}')).json()).data.echo;
  assert.deepEqual(echo.members, ['query', 'variables']);
  assert.deepEqual(echo.variables, [1, 2]);
  assert.equal(echo.hasOperationName, false);
  const failed = await post('{"query":"{ __error }"}');
  assert.equal(failed.status, 200);
  assert.equal((await failed.json()).errors[0].message, 'requested error');
  assert.equal((await post('not json')).status, 400);
});

test('OAuth grants, refresh rotation, protected resource and revocation', async () => {
  const token = (form, headers = {}, query = '') =>
    fetch(`${peers.base}/oauth/token${query}`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded', ...headers },
      body: new URLSearchParams(form).toString(),
    });
  const basic = { authorization: `Basic ${Buffer.from('test-client:test-secret').toString('base64')}` };
  const granted = await (await token({ grant_type: 'client_credentials', scope: 'read' }, basic, '?refresh=1&expires_in=60')).json();
  assert.equal(granted.token_type, 'Bearer');
  assert.equal(granted.expires_in, 60);
  assert.equal(granted.scope, 'read');
  assert.ok(granted.refresh_token);

  const protectedWith = (t) => fetch(`${peers.base}/oauth/protected`, { headers: { authorization: `Bearer ${t}` } });
  assert.equal((await protectedWith(granted.access_token)).status, 200);

  const post = { client_id: 'test-client', client_secret: 'test-secret' };
  const refreshed = await token({ grant_type: 'refresh_token', refresh_token: granted.refresh_token, ...post });
  assert.equal(refreshed.status, 200);
  const again = await token({ grant_type: 'refresh_token', refresh_token: granted.refresh_token, ...post });
  assert.equal(again.status, 400, 'a refresh token works once');

  assert.equal((await token({ grant_type: 'client_credentials', client_id: 'test-client', client_secret: 'x' })).status, 401);
  assert.equal((await token({ grant_type: 'password', ...post })).status, 400);

  await fetch(`${peers.base}/__admin/oauth/revoke`, { method: 'POST' });
  const revoked = await protectedWith(granted.access_token);
  assert.equal(revoked.status, 401);
  assert.match(revoked.headers.get('www-authenticate'), /invalid_token/);

  const discovery = await (await fetch(`http://localhost:${peers.ready.ports.http}/.well-known/openid-configuration`)).json();
  assert.equal(discovery.token_endpoint, `http://localhost:${peers.ready.ports.http}/oauth/token`);
});

test('cookies are set raw or by name and echoed back', async () => {
  const set = await fetch(`${peers.base}/cookies/set-raw?c=${encodeURIComponent('a=1; Max-Age=0')}&c=${encodeURIComponent('b=2; HttpOnly')}`);
  assert.deepEqual(set.headers.getSetCookie(), ['a=1; Max-Age=0', 'b=2; HttpOnly']);
  const echoed = await (await fetch(`${peers.base}/cookies`, { headers: { cookie: 'x=1; y=two' } })).json();
  assert.deepEqual(echoed.cookies, { x: '1', y: 'two' });
});

test('redirect routes build relative, absolute and looping Locations', async () => {
  const location = async (p) => (await fetch(`${peers.base}${p}`, { redirect: 'manual' })).headers.get('location');
  assert.equal(await location('/redirect/301?to=../up'), '../up');
  assert.equal(await location('/redirect/302?listener=https&host=localhost&path=/echo'),
    `https://localhost:${peers.ready.ports.https}/echo`);
  assert.equal(await location('/redirect-chain/2?code=308'), '/redirect-chain/1?code=308');
  assert.equal(await location('/redirect-chain/1'), '/echo');
  assert.equal(await location('/redirect-loop?code=303'), '/redirect-loop?code=303');
  const withCookie = await fetch(`${peers.base}/redirect/302?setCookie=s%3D1`, { redirect: 'manual' });
  assert.deepEqual(withCookie.headers.getSetCookie(), ['s=1']);
});

test('the forward proxy refuses targets off loopback without connecting', async () => {
  const status = await new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: peers.ready.ports.proxy, path: 'http://192.0.2.1/', method: 'GET' },
      (res) => resolve(res.statusCode));
    req.on('error', reject);
    req.end();
  });
  assert.equal(status, 403);
});

test('bodies: exact sizes, chunked, trickled and delayed', async () => {
  const sized = await fetch(`${peers.base}/bytes/1000`);
  assert.equal(sized.headers.get('content-length'), '1000');
  assert.equal((await sized.text()).length, 1000);
  const chunked = await fetch(`${peers.base}/bytes/5000?chunked=1`);
  assert.equal(chunked.headers.get('content-length'), null);
  assert.equal((await chunked.arrayBuffer()).byteLength, 5000);
  const started = Date.now();
  await (await fetch(`${peers.base}/bytes/30?chunk=10&interval=40`)).text();
  assert.ok(Date.now() - started >= 70);
  await assert.rejects(fetch(`${peers.base}/delay/2000`, { signal: AbortSignal.timeout(100) }));
  const bytes = Buffer.from(await (await fetch(`${peers.base}/base64/${Buffer.from([0xff, 0x61]).toString('base64')}`)).arrayBuffer());
  assert.deepEqual([...bytes], [0xff, 0x61]);
});

test('the echo takes form and multipart bodies apart', async () => {
  const form = new FormData();
  form.append('note', 'hello');
  form.append('upload', new Blob([Buffer.from([0xff, 0x00])], { type: 'application/pdf' }), 'report.pdf');
  const echo = await (await fetch(`${peers.base}/echo`, { method: 'POST', body: form })).json();
  assert.equal(echo.multipart.length, 2);
  assert.deepEqual([echo.multipart[0].name, echo.multipart[0].body, echo.multipart[0].filename], ['note', 'hello', null]);
  const file = echo.multipart[1];
  assert.deepEqual([file.name, file.filename, file.contentType, file.bodyBase64], ['upload', 'report.pdf', 'application/pdf', '/wA=']);

  const posted = await (await fetch(`${peers.base}/echo`, { method: 'POST', body: new URLSearchParams('a=x+y&a=2&b=') })).json();
  assert.deepEqual(posted.form, { a: ['x y', '2'], b: '' });
});

test('OAuth knobs: public client, response members, errors, discovery per issuer path', async () => {
  const token = async (query, form) => {
    const r = await fetch(`${peers.base}/oauth/token${query}`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(form).toString(),
    });
    return { status: r.status, text: await r.text() };
  };
  const cc = { grant_type: 'client_credentials', client_id: 'public-client' };
  const shaped = JSON.parse((await token('?expires_in=-5&id_token=1&token_field=jwt', cc)).text);
  assert.deepEqual(Object.keys(shaped), ['jwt', 'token_type', 'expires_in', 'id_token']);
  assert.equal(shaped.expires_in, -5);
  assert.equal('expires_in' in JSON.parse((await token('?expires_in=none', cc)).text), false);
  assert.equal(JSON.parse((await token('?expires_in=%2260%22', cc)).text).expires_in, '60');

  const failed = await token('?status=400&error=invalid_scope', cc);
  assert.equal(failed.status, 400);
  assert.deepEqual(JSON.parse(failed.text), { error: 'invalid_scope' });
  assert.deepEqual(await token('?raw=null', cc), { status: 200, text: 'null' });

  const confidential = { client_id: 'test-client', client_secret: 'test-secret' };
  const first = JSON.parse((await token('?refresh=1', { grant_type: 'client_credentials', ...confidential })).text);
  const kept = { grant_type: 'refresh_token', refresh_token: first.refresh_token, ...confidential };
  const noRotation = JSON.parse((await token('?rotate=0', kept)).text);
  assert.equal('refresh_token' in noRotation, false);
  assert.equal((await token('', kept)).status, 200, 'the unrotated token still works');

  const doc = async (prefix) => fetch(`${peers.base}${prefix}/.well-known/openid-configuration`);
  const realm = await (await doc('/realms/test')).json();
  assert.equal(realm.issuer, `${peers.base}/realms/test`);
  assert.equal(realm.token_endpoint, `${peers.base}/oauth/token`);
  assert.equal((await doc('/fail-503')).status, 503);
  assert.equal(await (await doc('/not-json')).text(), 'this is no JSON');
  assert.equal('token_endpoint' in (await (await doc('/no-token')).json()), false);
});

test('the echo keeps every repeated request header, Content-Type included', async () => {
  const echo = await new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: peers.ready.ports.http, path: '/echo', method: 'POST' }, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve(JSON.parse(text)));
    });
    req.on('error', reject);
    req.setHeader('Content-Type', ['text/plain', 'application/json']);
    req.setHeader('X-Twice', ['1', '2']);
    req.end('{}');
  });
  assert.equal(echo.headers['content-type'], 'text/plain, application/json');
  assert.equal(echo.headers['x-twice'], '1, 2');
  assert.deepEqual(echo.headerList.filter(([k]) => k === 'Content-Type').length, 2);
});

test('drop routes fail the exchange before or during the body', async () => {
  await assert.rejects(fetch(`${peers.base}/drop`));
  const partial = await fetch(`${peers.base}/drop?after=10`);
  assert.equal(partial.status, 200);
  await assert.rejects(partial.text());
});

test('many-headers sends a head far over 16 KiB over h2c', async () => {
  const http2 = require('node:http2');
  const client = http2.connect(peers.url('h2c', ''), {
    maxHeaderListPairs: 4000,
    settings: { maxHeaderListSize: 1 << 20 },
  });
  try {
    const head = await new Promise((resolve, reject) => {
      const stream = client.request({ ':path': '/many-headers/1000?size=64' });
      stream.on('response', resolve);
      stream.on('error', reject);
      stream.resume();
    });
    assert.equal(head[':status'], 200);
    assert.equal(head['x-many-999'], 'v'.repeat(64));
  } finally {
    client.close();
  }
});

test('bomb/zstd sends a few bytes that decode to n', async () => {
  const { decompress } = require('../lib/zstd');
  const reply = await fetch(`${peers.base}/bomb/zstd/1000000`);
  assert.equal(reply.headers.get('content-encoding'), 'zstd');
  const raw = Buffer.from(await reply.arrayBuffer());
  assert.ok(raw.length < 64, `${raw.length} bytes on the wire`);
  const plain = decompress(raw);
  assert.equal(plain.length, 1000000);
  assert.ok(plain.every((b) => b === 0x61));
});

test('the second host and the faulty certificates are served', async () => {
  const { ready } = peers;
  const other = await fetch(`http://127.0.0.2:${ready.ports.httpOtherHost}/echo`);
  assert.equal((await other.json()).listener, 'httpOtherHost');

  const hop = await fetch(peers.url('http', '/redirect/302?listener=httpOtherHost'), { redirect: 'manual' });
  assert.equal(hop.headers.get('location'), `http://127.0.0.2:${ready.ports.httpOtherHost}/echo`);

  const { X509Certificate } = require('node:crypto');
  const tls = require('node:tls');
  const peerCert = (port) => new Promise((resolve, reject) => {
    const socket = tls.connect({ host: '127.0.0.1', port, rejectUnauthorized: false }, () => {
      const der = socket.getPeerCertificate().raw;
      socket.end();
      resolve(new X509Certificate(der));
    });
    socket.once('error', reject);
  });
  const expired = await peerCert(ready.ports.httpsExpired);
  assert.ok(new Date(expired.validTo) < new Date(expired.validFrom), 'expired before it began');
  const ca = new X509Certificate(require('node:fs').readFileSync(ready.ca));
  assert.ok(expired.checkIssued(ca));
  const alpn = await new Promise((resolve, reject) => {
    const socket = tls.connect({
      host: '127.0.0.1', port: ready.ports.https1, ALPNProtocols: ['h2', 'http/1.1'], ca: require('node:fs').readFileSync(ready.ca),
    }, () => {
      resolve(socket.alpnProtocol);
      socket.end();
    });
    socket.once('error', reject);
  });
  assert.notEqual(alpn, 'h2');
  const selfSigned = await peerCert(ready.ports.httpsSelfSigned);
  assert.ok(selfSigned.checkIssued(selfSigned));
  assert.ok(!selfSigned.checkIssued(ca));
});
