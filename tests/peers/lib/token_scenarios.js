'use strict';
// Token scenarios: per scenario name, a token endpoint that counts what it
// issues and a protected resource that says where the newest token arrived.
// Names share nothing, so tests running side by side each pick their own.
const { sendJson } = require('./http_util');

function base64url(text) {
  return Buffer.from(text, 'utf8').toString('base64url');
}

class TokenScenarios {
  constructor() {
    this.byName = new Map(); // name -> { issued, tokens, revoked }
  }

  state(name) {
    if (!this.byName.has(name)) this.byName.set(name, { issued: 0, tokens: [], revoked: new Set() });
    return this.byName.get(name);
  }

  // ANY /scenario/{name}/token. Knobs: jwt=S (an unsigned JWT whose exp is
  // S seconds from now; negative for the past), in=header|nested|body,
  // status=N, delay=MS.
  issue(res, name, q) {
    const s = this.state(name);
    s.issued += 1;
    let token = `${name}-tok-${s.issued}`;
    if (q.has('jwt')) {
      const exp = Math.floor(Date.now() / 1000) + Number(q.get('jwt'));
      const claims = JSON.stringify({ sub: name, n: s.issued, exp });
      token = `${base64url('{"alg":"none","typ":"JWT"}')}.${base64url(claims)}.`;
    }
    s.tokens.push(token);
    const status = Number(q.get('status') || 200);
    const reply = () => {
      switch (q.get('in') || 'body') {
        case 'header':
          return sendJson(res, status, { issued: s.issued }, { 'x-issued-token': token });
        case 'nested':
          return sendJson(res, status, { data: { items: [{ token }] } });
        default:
          return sendJson(res, status, { access_token: token, token_type: 'Bearer' });
      }
    };
    const delay = Number(q.get('delay') || 0);
    if (delay <= 0) return reply();
    const timer = setTimeout(reply, delay);
    res.on('close', () => clearTimeout(timer));
    return undefined;
  }

  // ANY /scenario/{name}/protected: 200 with where the newest token was
  // found (and the echo of the request) when it arrived unrevoked and its
  // number is at least min=N; else 401 invalid_token.
  check(res, name, q, seen, body) {
    const s = this.state(name);
    const n = s.tokens.length;
    const token = s.tokens[n - 1];
    const min = Number(q.get('min') || 1);
    const placed = token && !s.revoked.has(token) && n >= min ? placement(token, seen, body) : null;
    if (!placed) {
      return sendJson(res, 401, { error: 'invalid_token' }, {
        'www-authenticate': 'Bearer realm="scenario", error="invalid_token"',
      });
    }
    return sendJson(res, 200, { ok: true, placed, tokenNumber: n, received: seen });
  }

  // POST /__admin/scenario/{name}/revoke: the newest token is refused from now on.
  revoke(name) {
    const s = this.state(name);
    if (s.tokens.length) s.revoked.add(s.tokens[s.tokens.length - 1]);
  }

  // GET /__admin/scenario/{name}
  describe(name) {
    const s = this.state(name);
    return { issued: s.issued, tokens: s.tokens };
  }
}

// Where a token came: "header NAME", "cookie NAME", "query NAME", "path" or
// "body".
function placement(token, seen, body) {
  for (const [name, value] of seen.headerList) {
    if (!value.includes(token)) continue;
    if (name.toLowerCase() !== 'cookie') return `header ${name.toLowerCase()}`;
    for (const crumb of value.split(';')) {
      const eq = crumb.indexOf('=');
      if (eq > 0 && crumb.slice(eq + 1).includes(token)) return `cookie ${crumb.slice(0, eq).trim()}`;
    }
  }
  for (const [name, value] of Object.entries(seen.query)) {
    if ([].concat(value).some((v) => v.includes(token))) return `query ${name}`;
  }
  if (seen.path.includes(token)) return 'path';
  if (body.toString('utf8').includes(token)) return 'body';
  return null;
}

module.exports = { TokenScenarios };
