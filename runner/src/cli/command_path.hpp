#pragma once

// Where on the command tree the matcher stands: the program name used in
// usage lines and the commands named so far, root first.

#include <string>
#include <vector>

#include "cli/command_spec.hpp"

namespace quorvel::runner::cli {

struct CommandPath {
    std::string bin;                        // the program name in usage lines
    std::vector<const CommandSpec*> specs;  // root first; never empty
    bool help_pseudo_command = false;       // the last name was "help"

    const CommandSpec& current() const { return *specs.back(); }
    bool at_root() const { return specs.size() == 1 && !help_pseudo_command; }
    // "quorvel run chain"
    std::string display_name() const;
};

// The arguments accepted at the end of `path`, in help order: the command's
// own, then the global ones of its ancestors (innermost first). A global
// whose long name the command declares itself is shadowed there and left out.
std::vector<const ArgSpec*> visible_args(const CommandPath& path);

// The usage line without the "Usage: " prefix.
std::string usage_line(const CommandPath& path);

// "-h" gives the short form, "--help" and the help command the long one.
std::string help_text(const CommandPath& path, bool long_form);

// "--target <NODE_ID>", "<NAME>", "[CHAIN]", "--insecure".
std::string arg_display(const ArgSpec& arg);

}  // namespace quorvel::runner::cli
