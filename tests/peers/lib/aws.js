'use strict';
// AWS Signature Version 4 checked the way a service checks it, and a small
// STS that answers AssumeRole.
//
// /aws/… (any method, any listener): recomputes the received request's
// signature with AWS's own signer (@smithy/signature-v4) from what arrived
// on the wire and the secret of its access key, and answers 200 with
// {"verified": true, …} or 403 with {"verified": false, "reason": …}. On top
// of the signature it insists that every header that arrived, apart from
// the eight a client may add unsigned, is among the signed ones, that no
// signed header arrived twice, and (S3) that x-amz-content-sha256 is the
// body's hash: a header added or changed after signing is a mismatch.
//
// /sts[/knob] (POST): the AssumeRole action, signed like the above with
// the service "sts". It issues role credentials that /aws/… then accepts.
// Knobs: /sts/status/N answers N with an error document whose <Message> is
// "denied by the peer"; /sts/empty/N answers N with an empty body;
// /sts/no-session-token leaves <SessionToken> out of a 200 answer.

const crypto = require('node:crypto');

let signerModules = null;
function signer() {
  if (signerModules === null) {
    try {
      signerModules = {
        SignatureV4: require('@smithy/signature-v4').SignatureV4,
        Hash: require('@smithy/hash-node').Hash,
      };
    } catch {
      signerModules = undefined;
    }
  }
  return signerModules;
}

// The fixture's base credentials (those of the public SigV4 test suite).
const BASE = {
  accessKeyId: 'AKIDEXAMPLE',
  secretAccessKey: 'wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY',
};

// Sent by clients without being signed (the client's own choice of names).
const UNSIGNED = new Set([
  'expect', 'user-agent', 'connection', 'authorization', 'content-length',
  'accept-encoding', 'x-amzn-trace-id', 'transfer-encoding',
]);

const AUTH_PATTERN =
  /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/([^/]+)\/aws4_request, SignedHeaders=([^,]+), Signature=([0-9a-f]{64})$/;

class AwsPeer {
  constructor() {
    this.secrets = new Map([[BASE.accessKeyId, { secret: BASE.secretAccessKey, token: null }]]);
    this.issued = 0;
  }

  credentials() {
    return { ...BASE };
  }

  // The received headers as name → list of values, lower-case names, with
  // the HTTP/2 authority as host and no pseudo-headers.
  static receivedHeaders(req) {
    const headers = new Map();
    const raw = req.rawHeaders;
    for (let i = 0; i + 1 < raw.length; i += 2) {
      let name = raw[i].toLowerCase();
      if (name === ':authority') name = 'host';
      else if (name.startsWith(':')) continue;
      if (!headers.has(name)) headers.set(name, []);
      headers.get(name).push(raw[i + 1]);
    }
    return headers;
  }

  // Why the request's signature does not hold, or null when it does.
  async verify(req, body) {
    const modules = signer();
    if (!modules) return { reason: 'the signer packages are not installed' };
    const headers = AwsPeer.receivedHeaders(req);
    const authorization = (headers.get('authorization') || []).find((v) => v.startsWith('AWS4-'));
    const m = authorization && AUTH_PATTERN.exec(authorization);
    if (!m) return { reason: 'no SigV4 Authorization header', authorization: authorization || null };
    const [, keyId, shortDate, region, service, signedList] = m;
    const known = this.secrets.get(keyId);
    if (!known) return { reason: `unknown access key ${keyId}` };

    const amzDate = (headers.get('x-amz-date') || [])[0];
    if (!amzDate || !/^\d{8}T\d{6}Z$/.test(amzDate) || amzDate.slice(0, 8) !== shortDate) {
      return { reason: 'x-amz-date missing or not the credential date', amzDate: amzDate || null };
    }

    const expected = [...headers.keys()].filter((n) => !UNSIGNED.has(n)).sort();
    const signed = signedList.split(';');
    if (expected.join(';') !== signedList) {
      return { reason: 'signed headers are not the headers sent', sent: expected, signed };
    }
    for (const name of signed) {
      if (headers.get(name).length !== 1) return { reason: `header ${name} arrived more than once` };
    }
    if (known.token !== null && (headers.get('x-amz-security-token') || [])[0] !== known.token) {
      return { reason: 'role credentials used without their session token' };
    }
    const s3 = service.toLowerCase() === 's3';
    const bodyHash = crypto.createHash('sha256').update(body).digest('hex');
    if (s3 && (headers.get('x-amz-content-sha256') || [])[0] !== bodyHash) {
      return { reason: 'x-amz-content-sha256 is not the hash of the body', bodyHash };
    }

    const target = req.url;
    const question = target.indexOf('?');
    const path = question < 0 ? target : target.slice(0, question);
    const query = {};
    if (question >= 0) {
      for (const piece of target.slice(question + 1).split('&')) {
        if (piece === '') continue;
        const eq = piece.indexOf('=');
        const name = decodeURIComponent(eq < 0 ? piece : piece.slice(0, eq));
        const value = eq < 0 ? '' : decodeURIComponent(piece.slice(eq + 1));
        if (name in query) query[name] = [].concat(query[name], value);
        else query[name] = value;
      }
    }
    const signedHeaders = {};
    for (const name of signed) signedHeaders[name] = headers.get(name)[0];
    const request = {
      method: req.method,
      protocol: 'http:',
      hostname: signedHeaders.host,
      path,
      query,
      headers: signedHeaders,
      body: s3 ? undefined : body,
    };
    const v4 = new modules.SignatureV4({
      credentials: {
        accessKeyId: keyId,
        secretAccessKey: known.secret,
        sessionToken: signedHeaders['x-amz-security-token'],
      },
      region,
      service,
      sha256: modules.Hash.bind(null, 'sha256'),
      uriEscapePath: !s3,
      applyChecksum: false,
    });
    const date = new Date(
      `${amzDate.slice(0, 4)}-${amzDate.slice(4, 6)}-${amzDate.slice(6, 8)}T` +
        `${amzDate.slice(9, 11)}:${amzDate.slice(11, 13)}:${amzDate.slice(13, 15)}Z`,
    );
    const resigned = await v4.sign(request, { signingDate: date, signableHeaders: new Set(signed) });
    const wanted = resigned.headers.authorization;
    if (wanted !== authorization) return { reason: 'signature mismatch', expected: wanted, got: authorization };
    return null;
  }

  async handleSigned(req, res, body, sendJson) {
    const failure = await this.verify(req, body);
    if (failure) return sendJson(res, 403, { verified: false, ...failure });
    return sendJson(res, 200, { verified: true, method: req.method, url: req.url });
  }

  async handleSts(req, res, body, url, sendBytes) {
    const xml = (status, text) =>
      sendBytes(res, status, Buffer.from(text, 'utf8'), { 'content-type': 'text/xml' });
    const failure = await this.verify(req, body);
    if (failure) {
      return xml(403, `<ErrorResponse><Error><Code>SignatureDoesNotMatch</Code>` +
        `<Message>${failure.reason}</Message></Error></ErrorResponse>`);
    }
    const knobs = url.pathname.split('/').filter(Boolean).slice(1);
    if (knobs[0] === 'status') {
      return xml(Number(knobs[1] || 403), '<ErrorResponse><Error><Code>AccessDenied</Code>' +
        '<Message>\n  denied by the peer  \n</Message></Error></ErrorResponse>');
    }
    if (knobs[0] === 'empty') return xml(Number(knobs[1] || 403), '');
    const form = new URLSearchParams(body.toString('utf8'));
    if (form.get('Action') !== 'AssumeRole' || !form.get('RoleArn')) {
      return xml(400, '<ErrorResponse><Error><Message>not an AssumeRole request</Message></Error></ErrorResponse>');
    }
    this.issued += 1;
    const keyId = `ASIAPEERROLE${this.issued}`;
    const secret = crypto.randomBytes(20).toString('base64');
    const token = `peer-session-${crypto.randomBytes(12).toString('hex')}`;
    this.secrets.set(keyId, { secret, token });
    const sessionToken = knobs[0] === 'no-session-token' ? '' : `<SessionToken>${token}</SessionToken>`;
    return xml(200, '<AssumeRoleResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/">' +
      '<AssumeRoleResult><Credentials>' +
      `<AccessKeyId>\n   ${keyId}\n</AccessKeyId><SecretAccessKey>${secret}</SecretAccessKey>` +
      `${sessionToken}<Expiration>2099-01-01T00:00:00Z</Expiration>` +
      '</Credentials></AssumeRoleResult></AssumeRoleResponse>');
  }
}

module.exports = { AwsPeer };
