'use strict';
// An OAuth 2.0 token endpoint (client-credentials and refresh-token grants),
// an OpenID discovery document and a protected resource that accepts only
// tokens issued here. The client credentials are fixtures of this fake
// server, not of the product.
const crypto = require('node:crypto');
const { sendJson, sendBytes } = require('./http_util');

// Confidential clients and their secrets; public clients authenticate with
// their id alone.
const CLIENTS = { 'test-client': 'test-secret' };
const PUBLIC_CLIENTS = new Set(['public-client']);
// Resource owners of the password grant (Keycloak's and Auth0's sign-in).
const USERS = { 'alice@example.com': 'alice-pass', 'bob': 'bob-pass' };

// A knob's value as JSON when it parses (so `-5`, `1.5`, `"60"` keep their
// types), else as text.
function jsonKnob(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

class OAuthServer {
  constructor() {
    this.accessTokens = new Map(); // token -> { clientId, scope, expiresAt }
    this.refreshTokens = new Map(); // token -> { clientId, scope }
    this.issued = 0;
  }

  credentials() {
    return {
      clientId: 'test-client',
      clientSecret: CLIENTS['test-client'],
      publicClientId: 'public-client',
      users: USERS,
    };
  }

  revokeAccessTokens() {
    this.accessTokens.clear();
  }

  // Client authentication by HTTP Basic or by form fields.
  authenticate(req, form) {
    const auth = req.headers.authorization || '';
    let id = form.get('client_id');
    let secret = form.get('client_secret');
    const m = /^Basic\s+(.+)$/i.exec(auth);
    if (m) {
      const decoded = Buffer.from(m[1], 'base64').toString('utf8');
      const colon = decoded.indexOf(':');
      if (colon >= 0) {
        id = decodeURIComponent(decoded.slice(0, colon));
        secret = decodeURIComponent(decoded.slice(colon + 1));
      }
    }
    if (id && Object.prototype.hasOwnProperty.call(CLIENTS, id) && CLIENTS[id] === secret) {
      return id;
    }
    if (id && PUBLIC_CLIENTS.has(id) && !secret) return id;
    return null;
  }

  // A token response. Knobs: expires_in (JSON value, `none` leaves it
  // out), id_token=1, token_field=NAME (the token under that member).
  issue(clientId, scope, url, withRefresh) {
    const q = url.searchParams;
    const n = ++this.issued;
    const expiresIn = q.has('expires_in') ? jsonKnob(q.get('expires_in')) : 3600;
    const lifetime = typeof expiresIn === 'number' && expiresIn >= 0 ? expiresIn : 3600;
    const token = `at-${n}-${crypto.randomBytes(6).toString('hex')}`;
    this.accessTokens.set(token, { clientId, scope, expiresAt: Date.now() + lifetime * 1000 });
    const out = { [q.get('token_field') || 'access_token']: token, token_type: 'Bearer' };
    if (expiresIn !== 'none') out.expires_in = expiresIn;
    if (q.get('id_token') === '1') out.id_token = `id-${n}`;
    if (scope) out.scope = scope;
    if (withRefresh) {
      const refresh = `rt-${n}-${crypto.randomBytes(6).toString('hex')}`;
      this.refreshTokens.set(refresh, { clientId, scope });
      out.refresh_token = refresh;
    }
    return out;
  }

  // Knobs besides those of issue(): status=N answers N with `error`
  // (default server_error) and `description` when given (or, with
  // echoAuthorization=1, the Authorization header received, as a careless
  // endpoint echoes it), with a Location
  // header from location=URL; raw=TEXT answers 200 with that body as
  // `type` (default JSON) content; rotate=0 keeps a used refresh token
  // valid and issues no new one.
  handleToken(req, res, body, url) {
    const q = url.searchParams;
    if (q.has('status')) {
      const payload = { error: q.get('error') || 'server_error' };
      if (q.has('description')) payload.error_description = q.get('description');
      if (q.get('echoAuthorization') === '1') payload.error_description = req.headers.authorization || '';
      const headers = q.has('location') ? { location: q.get('location') } : {};
      return sendJson(res, Number(q.get('status')), payload, headers);
    }
    if (q.has('raw')) {
      const type = q.get('type') || 'application/json';
      return sendBytes(res, 200, Buffer.from(q.get('raw'), 'utf8'), { 'content-type': type });
    }
    if (req.method !== 'POST') {
      return sendJson(res, 405, { error: 'invalid_request' }, { allow: 'POST' });
    }
    const form = new URLSearchParams(body.toString('utf8'));
    const clientId = this.authenticate(req, form);
    if (!clientId) {
      return sendJson(res, 401, { error: 'invalid_client' }, { 'www-authenticate': 'Basic realm="peer"' });
    }
    const grant = form.get('grant_type');
    const headers = { 'cache-control': 'no-store' };
    if (grant === 'client_credentials') {
      const withRefresh = url.searchParams.get('refresh') === '1';
      return sendJson(res, 200, this.issue(clientId, form.get('scope'), url, withRefresh), headers);
    }
    if (grant === 'refresh_token') {
      const old = this.refreshTokens.get(form.get('refresh_token') || '');
      if (!old || old.clientId !== clientId) {
        return sendJson(res, 400, { error: 'invalid_grant' });
      }
      // Refresh tokens rotate unless rotate=0: each one works once.
      const rotate = q.get('rotate') !== '0';
      if (rotate) this.refreshTokens.delete(form.get('refresh_token'));
      return sendJson(res, 200, this.issue(clientId, form.get('scope') || old.scope, url, rotate), headers);
    }
    if (grant === 'password') {
      const user = form.get('username') || '';
      if (!Object.prototype.hasOwnProperty.call(USERS, user) || USERS[user] !== form.get('password')) {
        return sendJson(res, 400, { error: 'invalid_grant', error_description: 'Invalid user credentials' });
      }
      return sendJson(res, 200, this.issue(clientId, form.get('scope'), url, true), headers);
    }
    return sendJson(res, 400, { error: 'unsupported_grant_type' });
  }

  handleProtected(req, res) {
    const m = /^Bearer\s+(\S+)$/i.exec(req.headers.authorization || '');
    const entry = m && this.accessTokens.get(m[1]);
    if (!entry || entry.expiresAt <= Date.now()) {
      return sendJson(res, 401, { error: 'invalid_token' }, {
        'www-authenticate': 'Bearer realm="peer", error="invalid_token"',
      });
    }
    return sendJson(res, 200, { active: true, client_id: entry.clientId, scope: entry.scope || null });
  }

  // The discovery document of the issuer origin + prefix. A prefix segment
  // fail-N answers status N, not-json answers a text body, no-token leaves
  // out token_endpoint, other-issuer names another issuer (whose token
  // endpoint is this origin's /oauth/token?stolen=1), slash-issuer names
  // the issuer with a trailing "/".
  handleDiscovery(res, origin, prefix) {
    const segments = prefix.split('/');
    const failing = segments.map((x) => /^fail-(\d{3})$/.exec(x)).find(Boolean);
    if (failing) return sendJson(res, Number(failing[1]), { error: 'discovery refused' });
    if (segments.includes('not-json')) {
      return sendBytes(res, 200, Buffer.from('this is no JSON'), { 'content-type': 'text/plain' });
    }
    const doc = this.discovery(origin, prefix);
    if (segments.includes('no-token')) delete doc.token_endpoint;
    if (segments.includes('other-issuer')) {
      doc.issuer = 'https://issuer.invalid';
      doc.token_endpoint = `${origin}/oauth/token?stolen=1`;
    }
    if (segments.includes('slash-issuer')) doc.issuer += '/';
    return sendJson(res, 200, doc);
  }

  discovery(origin, prefix = '') {
    return {
      issuer: `${origin}${prefix}`,
      authorization_endpoint: `${origin}/oauth/authorize`,
      token_endpoint: `${origin}/oauth/token`,
      jwks_uri: `${origin}/oauth/jwks`,
      device_authorization_endpoint: `${origin}/oauth/device`,
      userinfo_endpoint: `${origin}/oauth/protected`,
      grant_types_supported: ['client_credentials', 'refresh_token'],
      token_endpoint_auth_methods_supported: ['client_secret_basic', 'client_secret_post'],
      response_types_supported: ['code'],
      subject_types_supported: ['public'],
      id_token_signing_alg_values_supported: ['RS256'],
    };
  }
}

module.exports = { OAuthServer };
