'use strict';
// A Model Context Protocol endpoint over streamable HTTP (JSON-RPC 2.0).
// Its behaviour is chosen by the endpoint URL's query, because every message
// of one session goes to the same URL:
//   reply=json|sse|batch   how replies are sent (default json)
//   progress=1             sse: a progress notification before the reply
//   split=1                sse: the reply's data split over two data: lines
//   session=0              no Mcp-Session-Id (and DELETE is refused)
//   version=V              protocolVersion the initialize result names
//   initStatus=N           answer initialize with HTTP status N
//   toolStatus=N           answer tools/call with HTTP status N
//   empty=1                answer tools/call with an empty JSON body
const crypto = require('node:crypto');
const { sendJson, sendBytes } = require('./http_util');

const SUPPORTED_VERSIONS = ['2025-06-18', '2025-03-26', '2024-11-05'];

const TOOLS = [
  { name: 'echo', description: 'Returns its arguments', inputSchema: { type: 'object' } },
  {
    name: 'add',
    description: 'Adds a and b',
    inputSchema: { type: 'object', properties: { a: { type: 'number' }, b: { type: 'number' } } },
  },
  { name: 'fail', description: 'A tool result with isError true', inputSchema: { type: 'object' } },
  { name: 'rpc-error', description: 'Answers with a JSON-RPC error', inputSchema: { type: 'object' } },
  { name: 'headers', description: 'Returns the HTTP headers received', inputSchema: { type: 'object' } },
];

class McpServer {
  constructor() {
    this.sessions = new Map(); // id -> { protocolVersion, open }
  }

  handle(req, res, body, url) {
    const q = url.searchParams;
    const useSessions = q.get('session') !== '0';
    if (req.method === 'DELETE') return this.endSession(req, res, useSessions);
    if (req.method !== 'POST') {
      return sendJson(res, 405, { error: 'use POST or DELETE' }, { allow: 'POST, DELETE' });
    }
    const accept = String(req.headers.accept || '');
    if (!accept.includes('application/json') || !accept.includes('text/event-stream')) {
      return sendJson(res, 406, rpcError(null, -32000, 'Accept must list application/json and text/event-stream'));
    }
    let msg;
    try {
      msg = JSON.parse(body.toString('utf8'));
    } catch {
      return sendJson(res, 400, rpcError(null, -32700, 'Parse error'));
    }
    if (msg === null || typeof msg !== 'object' || Array.isArray(msg) || msg.jsonrpc !== '2.0') {
      return sendJson(res, 400, rpcError(null, -32600, 'Invalid Request'));
    }

    if (msg.method === 'initialize') return this.initialize(req, res, msg, q, useSessions);

    // Versions this request may name: the supported ones and whatever this
    // session's initialize result announced.
    const allowed = [...SUPPORTED_VERSIONS];
    if (q.has('version')) allowed.push(q.get('version'));
    if (useSessions) {
      const id = req.headers['mcp-session-id'];
      if (!id) return sendJson(res, 400, rpcError(msg.id ?? null, -32000, 'Mcp-Session-Id header is required'));
      const session = this.sessions.get(id);
      if (!session || !session.open) return sendJson(res, 404, rpcError(msg.id ?? null, -32001, 'Session not found'));
      allowed.push(session.protocolVersion);
    }
    const version = req.headers['mcp-protocol-version'];
    if (version !== undefined && !allowed.includes(version)) {
      return sendJson(res, 400, rpcError(msg.id ?? null, -32000, `Unsupported protocol version: ${version}`));
    }

    if (msg.id === undefined) {
      // A notification: accepted, nothing to answer.
      res.writeHead(202);
      return res.end();
    }
    if (msg.method === 'tools/list') return this.reply(res, q, rpcResult(msg.id, { tools: TOOLS }));
    if (msg.method === 'tools/call') return this.callTool(req, res, msg, q);
    if (msg.method === 'ping') return this.reply(res, q, rpcResult(msg.id, {}));
    return this.reply(res, q, rpcError(msg.id, -32601, `Method not found: ${msg.method}`));
  }

  initialize(req, res, msg, q, useSessions) {
    if (q.has('initStatus')) {
      return sendJson(res, Number(q.get('initStatus')), { error: 'initialize refused' });
    }
    const requested = msg.params && msg.params.protocolVersion;
    const protocolVersion =
      q.get('version') || (SUPPORTED_VERSIONS.includes(requested) ? requested : SUPPORTED_VERSIONS[0]);
    const headers = {};
    if (useSessions) {
      const id = crypto.randomUUID();
      this.sessions.set(id, { protocolVersion, open: true });
      headers['mcp-session-id'] = id;
    }
    const result = {
      protocolVersion,
      capabilities: { tools: { listChanged: false } },
      serverInfo: { name: 'quorvel-peer', version: '1.0.0' },
    };
    return this.reply(res, q, rpcResult(msg.id, result), headers);
  }

  callTool(req, res, msg, q) {
    if (q.has('toolStatus')) {
      return sendJson(res, Number(q.get('toolStatus')), { error: 'tool call refused' });
    }
    if (q.get('empty') === '1') {
      return sendBytes(res, 200, Buffer.alloc(0), { 'content-type': 'application/json' });
    }
    const params = msg.params || {};
    const args = params.arguments === undefined ? {} : params.arguments;
    const text = (t) => [{ type: 'text', text: t }];
    let out;
    switch (params.name) {
      case 'echo':
        out = rpcResult(msg.id, { content: text(JSON.stringify(args)), structuredContent: args, isError: false });
        break;
      case 'add': {
        const sum = Number(args.a) + Number(args.b);
        out = rpcResult(msg.id, { content: text(String(sum)), structuredContent: { sum } });
        break;
      }
      case 'fail':
        out = rpcResult(msg.id, { content: text('the tool failed'), isError: true });
        break;
      case 'rpc-error':
        out = rpcError(msg.id, -32000, 'the tool raised an error');
        break;
      case 'headers': {
        const headers = {};
        for (const [k, v] of Object.entries(req.headers)) if (!k.startsWith(':')) headers[k] = v;
        out = rpcResult(msg.id, { content: text(JSON.stringify(headers)), structuredContent: headers });
        break;
      }
      default:
        out = rpcError(msg.id, -32602, `Unknown tool: ${params.name}`);
    }
    return this.reply(res, q, out);
  }

  endSession(req, res, useSessions) {
    if (!useSessions) return sendJson(res, 405, { error: 'this endpoint keeps no sessions' });
    const id = req.headers['mcp-session-id'];
    if (!id) return sendJson(res, 400, { error: 'Mcp-Session-Id header is required' });
    const session = this.sessions.get(id);
    if (!session || !session.open) return sendJson(res, 404, { error: 'Session not found' });
    session.open = false;
    res.writeHead(204);
    return res.end();
  }

  reply(res, q, message, headers = {}) {
    const mode = q.get('reply') || 'json';
    if (mode === 'sse') {
      let events = '';
      if (q.get('progress') === '1') {
        const note = { jsonrpc: '2.0', method: 'notifications/progress', params: { progressToken: 1, progress: 50 } };
        events += `event: message\ndata: ${JSON.stringify(note)}\n\n`;
      }
      const json = JSON.stringify(message);
      if (q.get('split') === '1') {
        const cut = json.indexOf(',') + 1;
        events += `event: message\ndata: ${json.slice(0, cut)}\ndata: ${json.slice(cut)}\n\n`;
      } else {
        events += `id: 1\nevent: message\ndata: ${json}\n\n`;
      }
      return sendBytes(res, 200, Buffer.from(events, 'utf8'), {
        'content-type': 'text/event-stream',
        'cache-control': 'no-cache',
        ...headers,
      });
    }
    if (mode === 'batch') {
      const other = { jsonrpc: '2.0', id: 9999, result: {} };
      return sendJson(res, 200, [other, message], headers);
    }
    return sendJson(res, 200, message, headers);
  }
}

function rpcResult(id, result) {
  return { jsonrpc: '2.0', id, result };
}

function rpcError(id, code, message) {
  return { jsonrpc: '2.0', id, error: { code, message } };
}

module.exports = { McpServer };
