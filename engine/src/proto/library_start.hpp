#pragma once

namespace quorvel::engine::proto {

// Starts protobuf before its first use: runs the library's static
// constructors, which the program's link defers (they register every
// generated file with the generated pool, which a run without gRPC never
// needs), and drops the library's log. Once per process and thread-safe;
// every function here that makes a protobuf object from nothing calls it
// first. Where the link did not defer them (the shared library), only the
// log is set.
void start_protobuf();

// Whether the link deferred the library's constructors to start_protobuf.
bool protobuf_start_is_deferred();

}  // namespace quorvel::engine::proto
