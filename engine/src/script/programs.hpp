#pragma once
// The fixed program texts user scripts are wrapped in: the fetch definition,
// the prelude (the qv object and its helpers), and the templates of hooks,
// script nodes and auth scripts. Each program's value is a promise of one
// JSON text.

#include <string>
#include <string_view>

namespace quorvel::engine::script {

// `fetch(url, opts)` over __fetch.
extern const std::string_view kFetchDefinition;

// __qvFmt, __qvCall, the global __set and the qv object over the optional
// globals __env, __vars, __secrets, __request and __response.
extern const std::string_view kPrelude;

// A hook: the user code is the body of an async function, its value the
// envelope's `out`.
std::string hook_wrapper(std::string_view user_code);

// A script node: the user code defines `run(vars, ctx)`, whose value is the
// envelope's `out`.
std::string node_wrapper(std::string_view user_code);

// An auth script: the file defines `authenticate({env, config, secret,
// fetch, sender})`; the program answers the JSON text of what it returned.
std::string auth_wrapper(std::string_view script_file);

}  // namespace quorvel::engine::script
