'use strict';
// An OAuth 2.0 token endpoint (client-credentials and refresh-token grants),
// an OpenID discovery document and a protected resource that accepts only
// tokens issued here. The client credentials are fixtures of this fake
// server, not of the product.
const crypto = require('node:crypto');
const { sendJson } = require('./http_util');

const CLIENTS = { 'test-client': 'test-secret' };

class OAuthServer {
  constructor() {
    this.accessTokens = new Map(); // token -> { clientId, scope, expiresAt }
    this.refreshTokens = new Map(); // token -> { clientId, scope }
    this.issued = 0;
  }

  credentials() {
    return { clientId: 'test-client', clientSecret: CLIENTS['test-client'] };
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
    return null;
  }

  issue(clientId, scope, url, withRefresh) {
    const n = ++this.issued;
    const expiresIn = Number(url.searchParams.get('expires_in') || 3600);
    const token = `at-${n}-${crypto.randomBytes(6).toString('hex')}`;
    this.accessTokens.set(token, { clientId, scope, expiresAt: Date.now() + expiresIn * 1000 });
    const out = { access_token: token, token_type: 'Bearer', expires_in: expiresIn };
    if (scope) out.scope = scope;
    if (withRefresh) {
      const refresh = `rt-${n}-${crypto.randomBytes(6).toString('hex')}`;
      this.refreshTokens.set(refresh, { clientId, scope });
      out.refresh_token = refresh;
    }
    return out;
  }

  handleToken(req, res, body, url) {
    const forced = url.searchParams.get('status');
    if (forced) {
      return sendJson(res, Number(forced), { error: 'server_error', error_description: 'forced' });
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
      // Refresh tokens rotate: each one works once.
      this.refreshTokens.delete(form.get('refresh_token'));
      return sendJson(res, 200, this.issue(clientId, form.get('scope') || old.scope, url, true), headers);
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

  discovery(origin) {
    return {
      issuer: origin,
      authorization_endpoint: `${origin}/oauth/authorize`,
      token_endpoint: `${origin}/oauth/token`,
      jwks_uri: `${origin}/oauth/jwks`,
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
