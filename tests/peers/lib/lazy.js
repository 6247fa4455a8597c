'use strict';
// Listeners of the published libraries, started on first use. Loading those
// packages costs more than everything else a peer run starts, and only a
// few tests talk to them, so each listener binds its port at once (the ready
// line names it) and loads its library when the first request or connection
// arrives.
const net = require('node:net');

// Whether every module can be found, without loading any of them.
function installed(modules) {
  try {
    for (const m of modules) require.resolve(m);
    return true;
  } catch {
    return false;
  }
}

// An HTTP request handler that builds the real one (sync or async) when the
// first request arrives. The request's body waits unread in the meantime.
function lazyHandler(build) {
  let handler = null;
  return (req, res) => {
    handler ??= Promise.resolve().then(build);
    handler.then(
      (h) => h(req, res),
      (err) => {
        res.writeHead(500, { 'content-type': 'text/plain' });
        res.end(`the library listener did not start: ${err && err.message ? err.message : err}`);
      },
    );
  };
}

// A TCP listener on `host` that relays each connection, byte for byte, to a
// server `start()` runs on first use; `start` resolves to { port, close }.
// Each client connection gets one connection of its own to that server, so
// what the server sees per connection is what the client did.
async function lazyRelay(host, start) {
  let backend = null;
  const sockets = new Set();
  const relay = net.createServer((client) => {
    sockets.add(client);
    client.pause();
    client.on('close', () => sockets.delete(client));
    client.on('error', () => client.destroy());
    backend ??= start();
    backend.then(
      ({ port }) => {
        if (client.destroyed) return;
        const upstream = net.connect(port, host);
        sockets.add(upstream);
        upstream.on('close', () => {
          sockets.delete(upstream);
          client.destroy();
        });
        upstream.on('error', () => upstream.destroy());
        client.on('close', () => upstream.destroy());
        client.pipe(upstream);
        upstream.pipe(client);
        client.resume();
      },
      () => client.destroy(),
    );
  });
  await new Promise((resolve, reject) => {
    relay.once('error', reject);
    relay.listen(0, host, () => {
      relay.removeListener('error', reject);
      resolve();
    });
  });
  return {
    port: relay.address().port,
    close() {
      relay.close();
      for (const s of sockets) s.destroy();
      if (backend) backend.then((b) => b.close(), () => {});
    },
  };
}

module.exports = { installed, lazyHandler, lazyRelay };
