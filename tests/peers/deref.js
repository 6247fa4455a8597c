'use strict';
// node deref.js FILE-OR-URL: prints the fully dereferenced document (every
// $ref replaced by what it names, across files and URLs) as JSON, using the
// published JSON-schema dereferencer. The oracle for the bundling tests.
async function main() {
  const { default: $RefParser } = await import('@apidevtools/json-schema-ref-parser');
  const target = process.argv[2];
  if (!target) throw new Error('usage: node deref.js FILE-OR-URL');
  const document = await $RefParser.dereference(target, { dereference: { circular: false } });
  process.stdout.write(JSON.stringify(document));
}
main().catch((err) => {
  process.stderr.write(`deref: ${err.message}\n`);
  process.exit(1);
});
