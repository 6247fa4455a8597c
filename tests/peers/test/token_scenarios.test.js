'use strict';
// The token scenarios that token-fetching auth tests count on: numbered
// tokens per name, where the newest one arrived, revocation and JWT expiry.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startPeers } = require('./helpers');

let peers;
before(async () => {
  peers = await startPeers();
});
after(() => peers.stop());

test('tokens are numbered per scenario and only the newest unrevoked one is accepted', async () => {
  const token = async (name, knobs = '') => (await (await fetch(`${peers.base}/scenario/${name}/token${knobs}`)).json());
  const check = (name, init = {}, knobs = '') => fetch(`${peers.base}/scenario/${name}/protected${knobs}`, init);

  assert.deepEqual(await token('a'), { access_token: 'a-tok-1', token_type: 'Bearer' });
  assert.deepEqual(await token('b', '?in=nested'), { data: { items: [{ token: 'b-tok-1' }] } });
  const placed = async (init, knobs) => (await (await check('a', init, knobs)).json()).placed;
  assert.equal(await placed({ headers: { authorization: 'Bearer a-tok-1' } }), 'header authorization');
  assert.equal(await placed({ headers: { cookie: 'x=1; sid=a-tok-1' } }), 'cookie sid');
  assert.equal(await placed({}, '?access=a-tok-1'), 'query access');
  assert.equal(await placed({ method: 'POST', body: '{"t":"a-tok-1"}' }), 'body');
  assert.equal((await check('a', {}, '?access=a-tok-1&min=2')).status, 401);

  await fetch(`${peers.base}/__admin/scenario/a/revoke`, { method: 'POST' });
  assert.equal((await check('a', {}, '?access=a-tok-1')).status, 401);
  await token('a');
  assert.equal((await check('a', {}, '?access=a-tok-2')).status, 200);
  assert.deepEqual(await (await fetch(`${peers.base}/__admin/scenario/a`)).json(), {
    issued: 2,
    tokens: ['a-tok-1', 'a-tok-2'],
  });
});

test('a JWT token carries its exp; a header token leaves the body without one', async () => {
  const { access_token: jwt } = await (await fetch(`${peers.base}/scenario/j/token?jwt=100`)).json();
  const claims = JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString());
  assert.ok(Math.abs(claims.exp - (Date.now() / 1000 + 100)) < 5);
  const reply = await fetch(`${peers.base}/scenario/h/token?in=header&status=201`);
  assert.equal(reply.status, 201);
  assert.equal(reply.headers.get('x-issued-token'), 'h-tok-1');
  assert.deepEqual(await reply.json(), { issued: 1 });
});
