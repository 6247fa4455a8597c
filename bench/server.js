// The local keep-alive server the whole-command benchmarks send to. Listens
// on 127.0.0.1 only (port 0: any free port), prints {"port": N} when ready,
// answers GET /item/N with a small JSON body, and GET /stats with how many
// TCP connections and requests it has seen since the last /stats/reset.
// Ends when its standard input closes.
'use strict';
const http = require('node:http');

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
  const text = JSON.stringify({ id: req.url.slice(req.url.lastIndexOf('/') + 1), ok: true });
  res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
});
server.listen(Number(process.argv[2] || 0), '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.stdin.on('end', () => { server.closeAllConnections(); server.close(() => process.exit(0)); });
process.stdin.resume();
