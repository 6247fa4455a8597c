'use strict';
// A GraphQL endpoint that parses nothing: it answers with what it was sent,
// so tests can check the body a client built. A query that mentions
// `__error` gets a 200 answer carrying an `errors` member.
const { sendJson } = require('./http_util');

function handleGraphql(req, res, body, url) {
  let payload;
  if (req.method === 'GET') {
    const p = url.searchParams;
    payload = { query: p.get('query') };
    if (p.has('variables')) {
      try {
        payload.variables = JSON.parse(p.get('variables'));
      } catch {
        return sendJson(res, 400, { errors: [{ message: 'variables is not JSON' }] });
      }
    }
    if (p.has('operationName')) payload.operationName = p.get('operationName');
  } else if (req.method === 'POST') {
    try {
      payload = JSON.parse(body.toString('utf8'));
    } catch {
      return sendJson(res, 400, { errors: [{ message: 'the request body is not JSON' }] });
    }
  } else {
    return sendJson(res, 405, { errors: [{ message: 'use GET or POST' }] }, { allow: 'GET, POST' });
  }
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) {
    return sendJson(res, 400, { errors: [{ message: 'the request body is not a JSON object' }] });
  }
  if (typeof payload.query !== 'string') {
    return sendJson(res, 400, { errors: [{ message: 'the request has no query string' }] });
  }
  if (payload.query.includes('__error')) {
    return sendJson(res, 200, {
      errors: [{ message: 'requested error', path: ['__error'] }],
      data: null,
    });
  }
  const has = (k) => Object.prototype.hasOwnProperty.call(payload, k);
  return sendJson(res, 200, {
    data: {
      echo: {
        query: payload.query,
        variables: has('variables') ? payload.variables : null,
        hasVariables: has('variables'),
        operationName: has('operationName') ? payload.operationName : null,
        hasOperationName: has('operationName'),
        method: req.method,
        contentType: req.headers['content-type'] || null,
        members: Object.keys(payload),
      },
    },
  });
}

module.exports = { handleGraphql };
