// The example shop API that `make demo` runs quorvel against. Listens on
// 127.0.0.1 only, on the port given as the first argument (0: any free
// port), and prints {"port": N} once it is ready.
'use strict';
const http = require('node:http');

const products = [
  { id: 'p-100', name: 'Espresso beans', price: 12.5 },
  { id: 'p-200', name: 'Pour-over kettle', price: 39.0 },
];
const orders = new Map();
let nextOrder = 1;

function reply(res, status, body) {
  const text = body === undefined ? '' : JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

const server = http.createServer((req, res) => {
  let raw = '';
  req.setEncoding('utf8');
  req.on('data', (chunk) => { raw += chunk; });
  req.on('end', () => {
    const url = new URL(req.url, 'http://localhost');
    const orderMatch = url.pathname.match(/^\/orders\/([^/]+)$/);
    if (req.method === 'GET' && url.pathname === '/products') return reply(res, 200, { items: products });
    if (req.method === 'POST' && url.pathname === '/orders') {
      let input;
      try { input = JSON.parse(raw); } catch { return reply(res, 400, { error: 'body is not JSON' }); }
      const product = products.find((p) => p.id === input.product);
      const quantity = Number(input.quantity);
      if (!product || !Number.isInteger(quantity) || quantity < 1) return reply(res, 422, { error: 'invalid order' });
      const order = { id: `o-${nextOrder++}`, product: product.id, quantity, total: product.price * quantity };
      orders.set(order.id, order);
      return reply(res, 201, order);
    }
    if (orderMatch && req.method === 'GET') {
      const order = orders.get(orderMatch[1]);
      return order ? reply(res, 200, order) : reply(res, 404, { error: 'no such order' });
    }
    if (orderMatch && req.method === 'DELETE') {
      return orders.delete(orderMatch[1]) ? reply(res, 204) : reply(res, 404, { error: 'no such order' });
    }
    reply(res, 404, { error: 'not found' });
  });
});

server.listen(Number(process.argv[2] || 0), '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
// End with the parent: the demo closes our standard input when it is done.
process.stdin.on('end', () => server.close(() => process.exit(0)));
process.stdin.resume();
