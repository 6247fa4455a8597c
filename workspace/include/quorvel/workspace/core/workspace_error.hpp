#pragma once
// The error type of the whole workspace layer: loading, lookups, secrets
// files and commands, preflight and planning all fail with a WorkspaceError.
// It carries no exit status; the command line maps each kind to one.

#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/text/file_bytes.hpp"

namespace quorvel::workspace {

// An I/O failure: its code (for callers that branch on the kind, e.g.
// not-found) and the text shown to the user.
struct IoError {
    std::error_code code;
    std::string text;

    // The platform's error, with its own text.
    static IoError of(std::error_code code);
    // A failed file read, its code and text as they are.
    static IoError of(const engine::text::FileReadError& error);
    static IoError from_errno(int err);
    // A read refused at its cap: EFBIG with the text "{what} is larger than
    // {n} MiB" (or "{n} bytes" for a cap that is no whole number of MiB).
    static IoError larger_than(std::string_view what, std::size_t max_bytes);
    friend bool operator==(const IoError&, const IoError&) = default;
};

class [[nodiscard]] WorkspaceError {
  public:
    // Variants, in this order.
    struct Io {
        std::filesystem::path path;
        IoError error;
        friend bool operator==(const Io&, const Io&) = default;
    };
    struct Parse {
        std::filesystem::path path;
        std::string message;
        friend bool operator==(const Parse&, const Parse&) = default;
    };
    struct NotFound {
        std::string kind;  // what was sought: "collection", "request", "environment", ...
        std::string name;
        std::optional<std::string> hint;
        friend bool operator==(const NotFound&, const NotFound&) = default;
    };
    struct MissingSecrets {
        std::vector<std::string> names;
        friend bool operator==(const MissingSecrets&, const MissingSecrets&) = default;
    };
    struct Message {
        std::string text;
        friend bool operator==(const Message&, const Message&) = default;
    };
    // An engine failure met while the workspace worked (e.g. planning); it
    // shows as the engine error's own text.
    struct Engine {
        engine::EngineError error;
        friend bool operator==(const Engine&, const Engine&) = default;
    };

    enum class Kind { io, parse, not_found, missing_secrets, message, engine };
    using Payload = std::variant<Io, Parse, NotFound, MissingSecrets, Message, Engine>;

    static WorkspaceError io(std::filesystem::path path, IoError error);
    static WorkspaceError parse(std::filesystem::path path, std::string message);
    static WorkspaceError not_found(std::string kind, std::string name,
                                    std::optional<std::string> hint = std::nullopt);
    static WorkspaceError missing_secrets(std::vector<std::string> names);
    static WorkspaceError message(std::string text);
    static WorkspaceError engine(engine::EngineError error);

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    const Payload& payload() const { return payload_; }

    // A not-found error with its hint replaced by `hint`; any other error is
    // returned unchanged.
    WorkspaceError with_hint(std::string hint) &&;

    // The text shown after "error: ":
    //   io / parse:       "{path}: {text}"
    //   not found:        "{kind} '{name}' not found", then " — {hint}" when there is one
    //   missing secrets:  "missing secret(s): a, b" ("secret" for exactly one name)
    //   message / engine: the text alone
    std::string display() const;

    friend bool operator==(const WorkspaceError&, const WorkspaceError&) = default;

  private:
    explicit WorkspaceError(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

}  // namespace quorvel::workspace

template <>
struct fmt::formatter<quorvel::workspace::WorkspaceError> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const quorvel::workspace::WorkspaceError& e, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.display(), ctx);
    }
};
