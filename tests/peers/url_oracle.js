'use strict';
// Node's WHATWG URL parser as an oracle: reads a JSON array of URL texts on
// standard input and writes, for each, {href, host, pathname, search} with
// the fragment left out of href, or {error: true} when it does not parse.
const chunks = [];
process.stdin.on('data', (c) => chunks.push(c));
process.stdin.on('end', () => {
  const inputs = JSON.parse(Buffer.concat(chunks).toString('utf8'));
  const out = inputs.map((text) => {
    try {
      const url = new URL(text);
      url.hash = '';
      return { href: url.href, host: url.host, pathname: url.pathname, search: url.search };
    } catch {
      return { error: true };
    }
  });
  process.stdout.write(JSON.stringify(out));
});
