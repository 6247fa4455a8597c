/*
 * Builds the JavaScript text that surrounds user code before it runs. The three wrappers open an
 * async function, read globals that must be set beforehand, add the fetch definition and then the
 * prelude, and place the user code after them. Hooks and script nodes share one opening and one
 * closing, which reports exceptions inside a JSON envelope. Auth scripts have no such catch, so an
 * exception there rejects the program's promise.
 */
#include "script/programs.hpp"

namespace quorvel::engine::script {

// Failures also come back from __fetch as reply text: an `__error` member is thrown here, so the
// script sees an ordinary exception. The body is already in memory, so text() and json() can be
// called more than once. `ok` covers 200 to 299: 204 gives true, 304 gives false.
const std::string_view kFetchDefinition = R"js(const fetch = async (url, options) => {
  const answer = JSON.parse(await __fetch(String(url), JSON.stringify(options || {})));
  if (answer.__error) throw new Error("fetch failed: " + answer.__error);
  return {
    status: answer.status,
    ok: answer.status >= 200 && answer.status < 300,
    headers: answer.headers,
    text: async () => answer.body,
    json: async () => JSON.parse(answer.body),
  };
};)js";

// Must come after kFetchDefinition, because qv reads the const `fetch` while it is being built.
// JSON.stringify drops undefined members, so an omitted `encoding` is simply absent from what
// __qv_call receives. setVar stores text: setVar("n", 5) keeps "5", which leaves through the
// envelope's `set`.
const std::string_view kPrelude = R"js(const __qvFmt = (value) => {
  if (typeof value === "string") return value;
  if (value instanceof Error) return String(value);
  try { return JSON.stringify(value); } catch (_) { return String(value); }
};
const __qvCall = (operation, args) => {
  const answer = JSON.parse(__qv_call(operation, JSON.stringify(args === undefined ? {} : args)));
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value;
};
globalThis.__set = {};
const qv = {
  fetch: fetch,
  env: globalThis.__env !== undefined ? globalThis.__env : {},
  vars: globalThis.__vars !== undefined ? globalThis.__vars : {},
  secret: (name) => {
    const value = (globalThis.__secrets || {})[name];
    if (value === undefined || value === null) throw new Error("missing secret: " + name);
    return value;
  },
  setVar: (name, value) => { globalThis.__set[String(name)] = __qvFmt(value); },
  log: (...values) => { __qv_log(values.map(__qvFmt).join(" ")); },
  hmac: (algorithm, key, data, encoding) => __qvCall("hmac", { algorithm, key, data, encoding }),
  sha256: (data, encoding) => __qvCall("sha256", { data, encoding }),
  base64: {
    encode: (data) => __qvCall("base64.encode", { data }),
    decode: (data) => __qvCall("base64.decode", { data }),
  },
  base64url: {
    encode: (data) => __qvCall("base64url.encode", { data }),
    decode: (data) => __qvCall("base64url.decode", { data }),
  },
  jwt: {
    decode: (token) => __qvCall("jwt.decode", { token }),
    sign: (payload, key, options) => __qvCall("jwt.sign", { payload, key, options }),
  },
};
if (typeof globalThis.__request === "string" && globalThis.__request !== "") {
  qv.request = JSON.parse(globalThis.__request);
}
if (typeof globalThis.__response === "string" && globalThis.__response !== "") {
  qv.response = JSON.parse(globalThis.__response);
  qv.response.json = () => JSON.parse(qv.response.body);
})js";

namespace {

// The opening every hook and node program shares, up to the prelude.
std::string opening() {
    // These bare reads come before the try, so __vars and __env must exist as globals; without
    // them the promise is rejected and no envelope is made.
    std::string text = "\n(async () => {\nconst vars = __vars;\nconst env = __env;\n";
    text += kFetchDefinition;
    text += "\n";
    text += kPrelude;
    text += "\nlet __qvOut;\nlet __qvError = null;\n";
    return text;
}

// The catch that records what was thrown, and the envelope.
constexpr std::string_view kClosing = R"js(
} catch (e) {
  __qvError = String(e) + (e && e.stack ? "\n" + e.stack : "");
}
return JSON.stringify({
  ok: __qvError === null,
  error: __qvError,
  out: __qvOut === undefined ? null : __qvOut,
  set: globalThis.__set,
});
})()
)js";

}  // namespace

std::string hook_wrapper(std::string_view user_code) {
    std::string text = opening();
    // The inner async function lets user code use `return` and `await`, and keeps its declarations
    // apart from the wrapper's.
    text += "try {\n__qvOut = await (async () => {\n";
    text += user_code;
    // The newline keeps a line comment at the end of the user code from swallowing the closing
    // brace.
    text += "\n})();";
    text += kClosing;
    return text;
}

std::string node_wrapper(std::string_view user_code) {
    std::string text = opening();
    text += "const ctx = { env, fetch, qv };\ntry {\n";
    // Goes straight into the try block, so that the `run` it declares is in scope for the check
    // and the call below.
    text += user_code;
    text += R"js(
if (typeof run !== "function") {
  throw new Error("script node must define: async function run(vars, ctx)");
}
__qvOut = await run(vars, ctx);)js";
    text += kClosing;
    return text;
}

std::string auth_wrapper(std::string_view script_file) {
    std::string text = R"js(
(async () => {
const env = __env;
const config = __config;
const sender = globalThis.__sender === undefined || globalThis.__sender === null ? null : globalThis.__sender;
const secret = (name) => {
  const value = __secrets[name];
  if (value === undefined || value === null) throw new Error("missing secret: " + name);
  return value;
};
)js";
    text += kFetchDefinition;
    text += "\n";
    text += kPrelude;
    text += "\n";
    text += script_file;
    // With no envelope, the result itself is the answer; null or undefined becomes {}.
    text += R"js(
if (typeof authenticate !== "function") {
  throw new Error("auth script must define: async function authenticate({ env, config, secret, fetch, sender })");
}
const __qvResult = await authenticate({ env, config, secret, fetch, sender });
return JSON.stringify(__qvResult === null || __qvResult === undefined ? {} : __qvResult);
})()
)js";
    return text;
}

}  // namespace quorvel::engine::script
