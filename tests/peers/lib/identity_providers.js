'use strict';
// Hosted identity providers as scenario routes: Clerk's backend API
// (/clerk-api/...) and frontend API (/clerk-fe/...), and Supabase's auth API
// (/supabase/...). A provider's base URL is the route's prefix plus any
// knob segments, since the client appends the API path to it:
//   https://127.0.0.1:{port}/clerk-fe/dev-404/v1/dev_browser
// The keys, users and tokens are fixtures of these fake servers.
const { sendJson, sendBytes } = require('./http_util');

const CLERK_SECRET_KEY = 'sk_test_peer';
const SUPABASE_ANON_KEY = 'anon-peer-key';
const FIREBASE_API_KEY = 'peer-api-key';
const USERS = { 'alice@example.com': 'alice-pass', bob: 'bob-pass' };

// A JWT-shaped text (unsigned): what these providers hand out.
function fakeJwt(claims) {
  const part = (v) => Buffer.from(JSON.stringify(v)).toString('base64url');
  return `${part({ alg: 'none', typ: 'JWT' })}.${part(claims)}.sig`;
}

class IdentityProviders {
  constructor() {
    this.issued = 0;
    this.tickets = new Map(); // sign-in token -> user id
    this.clients = new Map(); // __client cookie -> session id
  }

  fixtures() {
    return {
      clerkSecretKey: CLERK_SECRET_KEY,
      supabaseAnonKey: SUPABASE_ANON_KEY,
      firebaseApiKey: FIREBASE_API_KEY,
      users: USERS,
    };
  }

  // Splits /{prefix}/{knob...}/v1/{rest} into the knobs and the API path.
  static split(parts, marker) {
    const at = parts.indexOf(marker, 1);
    if (at < 0) return null;
    return { knobs: new Set(parts.slice(1, at)), api: parts.slice(at).join('/') };
  }

  // Knobs: sit-422 (the sign-in token call answers 422), sit-no-token
  // (answers 200 without `token`).
  clerkBackend(req, res, parts, body) {
    const route = IdentityProviders.split(parts, 'v1');
    if (!route || req.method !== 'POST') return sendJson(res, 404, { errors: [{ code: 'not_found' }] });
    if (req.headers.authorization !== `Bearer ${CLERK_SECRET_KEY}`) {
      return sendJson(res, 401, { errors: [{ code: 'authentication_invalid' }] });
    }
    const { knobs, api } = route;
    if (api === 'v1/sign_in_tokens') {
      if (knobs.has('sit-422')) return sendJson(res, 422, { errors: [{ code: 'form_param_missing' }] });
      const userId = JSON.parse(body.toString('utf8') || '{}').user_id;
      if (knobs.has('sit-no-token')) return sendJson(res, 200, { object: 'sign_in_token', user_id: userId });
      const token = `sit_${++this.issued}`;
      this.tickets.set(token, userId);
      return sendJson(res, 200, { object: 'sign_in_token', user_id: userId, token, status: 'pending' });
    }
    const m = /^v1\/sessions\/([^/]+)\/tokens$/.exec(api);
    if (m) {
      if (knobs.has('session-404')) return sendJson(res, 404, { errors: [{ code: 'resource_not_found' }] });
      return sendJson(res, 200, { object: 'token', jwt: fakeJwt({ sid: decodeURIComponent(m[1]), n: ++this.issued }) });
    }
    return sendJson(res, 404, { errors: [{ code: 'not_found' }] });
  }

  // Knobs: dev-404 (no development browser), dev-number (its `token` is a
  // number, its `jwt` text), dev-nested (the token under response.jwt),
  // no-auth-header (the sign-in exchange sends no authorization header),
  // top-session (the session id only at the top level), both-session
  // (different ids nested and at the top), numeric-session, odd-session
  // (an id with "/", "?" and a space).
  clerkFrontend(req, res, parts, body, url) {
    const route = IdentityProviders.split(parts, 'v1');
    if (!route || req.method !== 'POST') return sendJson(res, 404, { errors: [{ code: 'not_found' }] });
    const { knobs, api } = route;
    if (api === 'v1/dev_browser') {
      if (knobs.has('dev-404')) return sendJson(res, 404, { errors: [{ code: 'not_found' }] });
      const token = `dvb_${++this.issued}`;
      const headers = { 'set-cookie': [`__clerk_db_jwt=${token}; Path=/; Secure`] };
      if (knobs.has('dev-number')) return sendJson(res, 200, { token: 5, jwt: token }, headers);
      if (knobs.has('dev-nested')) return sendJson(res, 200, { response: { jwt: token } }, headers);
      return sendJson(res, 200, { id: 'dvb', token }, headers);
    }
    if (api === 'v1/client/sign_ins') {
      const form = new URLSearchParams(body.toString('utf8'));
      const userId = this.tickets.get(form.get('ticket') || '');
      if (form.get('strategy') !== 'ticket' || !userId) {
        return sendJson(res, 422, { errors: [{ code: 'ticket_invalid' }] });
      }
      this.tickets.delete(form.get('ticket'));
      let session = `sess_${userId}`;
      if (knobs.has('odd-session')) session = 'sess/../x y?z';
      if (knobs.has('numeric-session')) session = 42;
      const client = `client_${++this.issued}`;
      this.clients.set(client, session);
      const headers = { 'set-cookie': [`__client=${client}; Path=/; HttpOnly; Secure`] };
      if (!knobs.has('no-auth-header')) headers.authorization = `client-auth-${client}`;
      let reply = { response: { status: 'complete', created_session_id: session }, client: { id: client } };
      if (knobs.has('top-session')) reply = { status: 'complete', created_session_id: session };
      if (knobs.has('both-session')) reply.created_session_id = 'sess_top';
      return sendJson(res, 200, reply, headers);
    }
    const m = /^v1\/client\/sessions\/([^/]+)\/tokens$/.exec(api);
    if (m) {
      return sendJson(res, 200, {
        object: 'token',
        jwt: fakeJwt({ sid: decodeURIComponent(m[1]), template: url.searchParams.get('template'), n: ++this.issued }),
      });
    }
    return sendJson(res, 404, { errors: [{ code: 'not_found' }] });
  }

  // /firebase/{knob...}/v1/accounts:signInWithPassword?key=K (and
  // :signInWithCustomToken, without knobs). Knobs:
  // expires-TEXT (expiresIn is the URL-decoded TEXT), expires-none (no
  // expiresIn), expires-number (expiresIn as the JSON number 3600),
  // not-json (a 200 text body).
  firebase(req, res, parts, body, url) {
    const route = IdentityProviders.split(parts, 'v1');
    const custom = route && route.api === 'v1/accounts:signInWithCustomToken';
    if (!route || req.method !== 'POST' || (route.api !== 'v1/accounts:signInWithPassword' && !custom)) {
      return sendJson(res, 404, { error: { code: 404, message: 'Not Found' } });
    }
    if (url.searchParams.get('key') !== FIREBASE_API_KEY) {
      return sendJson(res, 400, { error: { code: 400, message: 'API key not valid' } });
    }
    let sent = {};
    try {
      sent = JSON.parse(body.toString('utf8'));
    } catch {
      return sendJson(res, 400, { error: { code: 400, message: 'INVALID_JSON' } });
    }
    if (custom) return this.firebaseCustomToken(res, sent);
    if (!Object.prototype.hasOwnProperty.call(USERS, sent.email) || USERS[sent.email] !== sent.password ||
        sent.returnSecureToken !== true) {
      return sendJson(res, 400, { error: { code: 400, message: 'INVALID_LOGIN_CREDENTIALS' } });
    }
    const { knobs } = route;
    if (knobs.has('not-json')) return sendBytes(res, 200, Buffer.from('signed in'), { 'content-type': 'text/plain' });
    const n = ++this.issued;
    const reply = { kind: 'identitytoolkit#VerifyPasswordResponse', email: sent.email, idToken: fakeJwt({ email: sent.email, n }), refreshToken: `fb-rt-${n}`, expiresIn: '3600' };
    for (const knob of knobs) {
      if (knob === 'expires-none') delete reply.expiresIn;
      else if (knob === 'expires-number') reply.expiresIn = 3600;
      else if (knob.startsWith('expires-')) reply.expiresIn = decodeURIComponent(knob.slice('expires-'.length));
    }
    return sendJson(res, 200, reply);
  }

  // The custom-token sign-in checks only the token's shape and reads its
  // uid; the tests verify the signature themselves from the peer's log.
  firebaseCustomToken(res, sent) {
    const segments = typeof sent.token === 'string' ? sent.token.split('.') : [];
    let claims = null;
    try {
      if (segments.length === 3) claims = JSON.parse(Buffer.from(segments[1], 'base64url').toString('utf8'));
    } catch {
      claims = null;
    }
    if (!claims || typeof claims.uid !== 'string' || sent.returnSecureToken !== true) {
      return sendJson(res, 400, { error: { code: 400, message: 'INVALID_CUSTOM_TOKEN' } });
    }
    const n = ++this.issued;
    return sendJson(res, 200, {
      kind: 'identitytoolkit#VerifyCustomTokenResponse',
      idToken: fakeJwt({ uid: claims.uid, n }),
      refreshToken: `fb-rt-${n}`,
      expiresIn: '3600',
      isNewUser: false,
    });
  }

  // /supabase/{knob...}/auth/v1/token?grant_type=password. Knobs:
  // no-expiry (the reply has no expires_in).
  supabase(req, res, parts, body, url) {
    const route = IdentityProviders.split(parts, 'auth');
    if (!route || route.api !== 'auth/v1/token' || req.method !== 'POST') {
      return sendJson(res, 404, { error: 'not found' });
    }
    if (req.headers.apikey !== SUPABASE_ANON_KEY) return sendJson(res, 401, { message: 'Invalid API key' });
    if (url.searchParams.get('grant_type') !== 'password') {
      return sendJson(res, 400, { error: 'unsupported_grant_type' });
    }
    let sent = {};
    try {
      sent = JSON.parse(body.toString('utf8'));
    } catch {
      return sendJson(res, 400, { error: 'invalid_request' });
    }
    if (!Object.prototype.hasOwnProperty.call(USERS, sent.email) || USERS[sent.email] !== sent.password) {
      return sendJson(res, 400, { error: 'invalid_grant', error_description: 'Invalid login credentials' });
    }
    const n = ++this.issued;
    const reply = { access_token: fakeJwt({ sub: sent.email, n }), token_type: 'bearer', refresh_token: `sb-rt-${n}` };
    if (!route.knobs.has('no-expiry')) reply.expires_in = 3600;
    reply.user = { email: sent.email };
    return sendJson(res, 200, reply);
  }
}

module.exports = { IdentityProviders };
