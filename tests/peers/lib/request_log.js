'use strict';
// The peer's request log: every listener appends what it received, and
// tests read it back through the admin routes.

const MAX_ENTRIES = 5000;
const MAX_BODY_BYTES = 64 * 1024;

class RequestLog {
  constructor() {
    this.entries = [];
    this.seq = 0;
  }

  // Adds an entry; `listener` names the listener, the rest is free-form.
  add(listener, fields) {
    const entry = { seq: ++this.seq, listener, time: new Date().toISOString(), ...fields };
    this.entries.push(entry);
    if (this.entries.length > MAX_ENTRIES) this.entries.shift();
    return entry;
  }

  list(listener) {
    return listener ? this.entries.filter((e) => e.listener === listener) : this.entries.slice();
  }

  reset() {
    this.entries = [];
  }
}

// The body as the log shows it: text when it is UTF-8, base64 otherwise;
// long bodies are cut (the full length stays in bodyBytes).
function describeBody(buf) {
  const shown = buf.length > MAX_BODY_BYTES ? buf.subarray(0, MAX_BODY_BYTES) : buf;
  const out = { bodyBytes: buf.length };
  const text = shown.toString('utf8');
  if (Buffer.from(text, 'utf8').equals(shown)) {
    out.body = text;
  } else {
    out.bodyBase64 = shown.toString('base64');
  }
  if (shown.length < buf.length) out.bodyTruncated = true;
  return out;
}

module.exports = { RequestLog, describeBody };
