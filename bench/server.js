// The local keep-alive server the whole-command benchmarks send to. Listens
// on 127.0.0.1 only (port 0: any free port), prints {"port": N} when ready,
// answers GET /item/N with a 419-byte JSON record, and GET /stats with how many
// TCP connections and requests it has seen since the last /stats/reset.
// Ends when its standard input closes.
'use strict';
const http = require('node:http');

// A typical small record of 419 bytes (for a one-digit id): the member the
// benchmarks assert on comes early, the rest is what a client must still
// receive and may skip.
const filler = {
  name: 'Benchmark item',
  description: 'A small JSON record of the size a typical API returns for one entity.',
  tags: ['alpha', 'beta', 'gamma', 'delta'],
  price: { amount: 1999, currency: 'EUR' },
  stock: [{ warehouse: 'north', count: 12 }, { warehouse: 'south', count: 7 }],
  created: '2026-01-01T00:00:00Z',
  updated: '2026-01-02T00:00:00Z',
  owner: { id: 42, name: 'Quality Teams', email: 'qa@example.test' },
};
function item(id) {
  return JSON.stringify({ id, ok: true, ...filler });
}

let connections = 0;
let requests = 0;

const server = http.createServer({ keepAliveTimeout: 60000 }, (req, res) => {
  if (req.url === '/stats') {
    const text = JSON.stringify({ connections, requests });
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': text.length });
    return res.end(text);
  }
  if (req.url === '/stats/reset') {
    connections = 0;
    requests = 0;
    res.writeHead(204);
    return res.end();
  }
  requests++;
  // Count a connection once it carries a measured request, so the /stats
  // calls themselves are not counted.
  if (!req.socket.measured) {
    req.socket.measured = true;
    connections++;
  }
  const text = item(req.url.slice(req.url.lastIndexOf('/') + 1));
  res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
});
server.listen(Number(process.argv[2] || 0), '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.stdin.on('end', () => { server.closeAllConnections(); server.close(() => process.exit(0)); });
process.stdin.resume();
