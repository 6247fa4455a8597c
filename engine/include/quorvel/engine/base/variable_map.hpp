#pragma once
// The variables a request is resolved against, and what scripts and
// credentials hand back.

#include <map>
#include <string>

namespace quorvel::engine {

// Variable name to value, iterated in ascending byte order of the names.
using VariableMap = std::map<std::string, std::string>;

}  // namespace quorvel::engine
