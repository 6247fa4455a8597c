'use strict';
// Reference servers built from the published libraries (graphql +
// graphql-http, and the MCP SDK's streamable HTTP transport), so that the
// client is checked against implementations it did not write itself. Every
// route lives on the one `libraries` listener:
//
//   /graphql                   graphql-http over a small schema
//   /mcp/{json|sse}/{session|stateless}
//                              the SDK's McpServer, answering with JSON or an
//                              event stream, with or without a session id
//
// When the packages are not installed (no `npm ci`), createLibraryRouter
// returns null and the listener is left out of the ready line.

const { randomUUID } = require('node:crypto');
const { installed, lazyHandler } = require('./lazy');
const { describeBody } = require('./request_log');

const PACKAGES = [
  'graphql',
  'graphql-http',
  '@modelcontextprotocol/sdk/server/mcp.js',
  '@modelcontextprotocol/sdk/server/streamableHttp.js',
  'zod',
];

function loadLibraries() {
  return {
    graphql: require('graphql'),
    graphqlHttp: require('graphql-http'),
    mcp: require('@modelcontextprotocol/sdk/server/mcp.js'),
    transport: require('@modelcontextprotocol/sdk/server/streamableHttp.js'),
    z: require('zod'),
  };
}

function graphqlSchema(graphql) {
  return graphql.buildSchema(`
    type Query {
      hello(name: String): String
      add(a: Int!, b: Int!): Int
      fail: String
    }
  `);
}

const graphqlRoot = {
  hello: ({ name }) => `hello ${name ?? 'world'}`,
  add: ({ a, b }) => a + b,
  fail: () => {
    throw new Error('resolver failed');
  },
};

function mcpServer(libs) {
  const { McpServer } = libs.mcp;
  const { z } = libs;
  const server = new McpServer({ name: 'library-peer', version: '1.0.0' });
  server.registerTool(
    'echo',
    { description: 'echoes its text', inputSchema: { text: z.string() } },
    async ({ text }) => ({ content: [{ type: 'text', text }] }),
  );
  server.registerTool(
    'add',
    { description: 'adds two numbers', inputSchema: { a: z.number(), b: z.number() } },
    async ({ a, b }) => ({ content: [{ type: 'text', text: String(a + b) }] }),
  );
  server.registerTool(
    'fail',
    { description: 'always reports a tool error', inputSchema: {} },
    async () => ({ content: [{ type: 'text', text: 'it failed' }], isError: true }),
  );
  return server;
}

// The router of the `libraries` listener, which loads the packages on its
// first request; null when they are not installed.
function createLibraryRouter(ctx, entry) {
  if (!installed(PACKAGES)) return null;
  return lazyHandler(() => libraryRouter(ctx, entry, loadLibraries()));
}

function libraryRouter(ctx, entry, libs) {
  const { StreamableHTTPServerTransport } = libs.transport;
  const graphqlHandler = libs.graphqlHttp.createHandler({
    schema: graphqlSchema(libs.graphql),
    rootValue: graphqlRoot,
  });
  const sessions = new Map(); // session id -> transport

  const readBody = (req) =>
    new Promise((resolve) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => resolve(Buffer.concat(chunks)));
    });

  return async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const raw = await readBody(req);
    const text = raw.toString('utf8');
    ctx.log.add(entry.name, {
      kind: 'http',
      method: req.method,
      path: url.pathname,
      url: req.url,
      headers: req.headers,
      ...describeBody(raw),
    });
    try {
      if (url.pathname === '/graphql') {
        // The body is already read (for the log): use the library's
        // transport-neutral handler with it.
        const [body, init] = await graphqlHandler({
          url: req.url,
          method: req.method,
          headers: req.headers,
          body: text,
          raw: req,
          context: undefined,
        });
        res.writeHead(init.status, init.statusText, init.headers).end(body);
        return;
      }
      const m = /^\/mcp\/(json|sse)\/(session|stateless)$/.exec(url.pathname);
      if (!m) {
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end('{"error":"not found"}');
        return;
      }
      const json = m[1] === 'json';
      const stateful = m[2] === 'session';
      const parsed = text ? JSON.parse(text) : undefined;
      if (!stateful) {
        const transport = new StreamableHTTPServerTransport({
          sessionIdGenerator: undefined,
          enableJsonResponse: json,
        });
        const server = mcpServer(libs);
        res.on('close', () => {
          transport.close();
          server.close();
        });
        await server.connect(transport);
        await transport.handleRequest(req, res, parsed);
        return;
      }
      const id = req.headers['mcp-session-id'];
      let transport = id ? sessions.get(id) : undefined;
      if (!transport) {
        if (id || !parsed || parsed.method !== 'initialize') {
          res.writeHead(id ? 404 : 400, { 'content-type': 'application/json' });
          res.end('{"jsonrpc":"2.0","error":{"code":-32000,"message":"no such session"},"id":null}');
          return;
        }
        transport = new StreamableHTTPServerTransport({
          sessionIdGenerator: () => randomUUID(),
          enableJsonResponse: json,
          onsessioninitialized: (sid) => sessions.set(sid, transport),
        });
        transport.onclose = () => {
          if (transport.sessionId) sessions.delete(transport.sessionId);
        };
        await mcpServer(libs).connect(transport);
      }
      await transport.handleRequest(req, res, parsed);
    } catch (err) {
      if (!res.headersSent) {
        res.writeHead(500, { 'content-type': 'text/plain' });
      }
      res.end(String(err && err.message ? err.message : err));
    }
  };
}

module.exports = { createLibraryRouter };
