// Reading a service-account key file: one JSON object, the three fields as
// strings, nothing given twice, nothing after it. The reader watches the
// parse as it goes (SAX), so a refused value is never copied anywhere and
// no error text holds any of the input.

#include <fmt/format.h>

#include <array>
#include <optional>
#include <set>

#include "auth/service_account/service_account.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::auth::service_account {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 3> kFields{"project_id", "client_email", "private_key"};

class KeyFileReader final : public nlohmann::json_sax<Json> {
  public:
    std::array<std::optional<std::string>, 3> values;
    std::optional<std::string> refusal;  // our own reason; none for a syntax error

    bool null() override { return scalar("null"); }
    bool boolean(bool) override { return scalar("a boolean"); }
    bool number_integer(number_integer_t) override { return scalar("a number"); }
    bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
    bool number_float(number_float_t, const string_t&) override { return scalar("a number"); }
    bool binary(binary_t&) override { return scalar("binary data"); }

    bool string(string_t& value) override {
        if (!root_seen_) return refuse_root("a string");
        if (depth_ == 1 && field_) values[*field_] = std::move(value);
        field_.reset();
        return true;
    }

    bool start_object(std::size_t) override {
        if (!root_seen_) {
            root_seen_ = true;
        } else if (depth_ == 1 && field_) {
            return refuse_type("an object");
        }
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (!root_seen_) return refuse_root("an array");
        if (depth_ == 1 && field_) return refuse_type("an array");
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }

    bool key(string_t& name) override {
        if (depth_ != 1) return true;
        field_.reset();
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (name == kFields[i]) field_ = i;
        }
        if (!seen_.insert(name).second) {
            // Only the fields this reader knows are named: other keys are
            // whatever the file holds.
            refusal = field_ ? fmt::format("duplicate field `{}`", kFields[*field_])
                             : std::string("a key is given twice");
            return false;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool scalar(std::string_view kind) {
        if (!root_seen_) return refuse_root(kind);
        if (depth_ == 1 && field_) return refuse_type(kind);
        return true;
    }
    bool refuse_root(std::string_view kind) {
        refusal = fmt::format("invalid type: {}, expected struct ServiceAccount", kind);
        return false;
    }
    bool refuse_type(std::string_view kind) {
        refusal =
            fmt::format("invalid type: {}, expected a string for `{}`", kind, kFields[*field_]);
        return false;
    }

    bool root_seen_ = false;
    int depth_ = 0;
    std::optional<std::size_t> field_;  // the field whose value comes next
    std::set<std::string> seen_;
};

EngineError invalid(std::string_view reason) {
    return EngineError::auth(
        fmt::format("service account JSON is invalid ({}) — paste the whole key file", reason));
}

}  // namespace

std::expected<ServiceAccount, EngineError> ServiceAccount::parse(std::string_view key_file) {
    KeyFileReader reader;
    if (!Json::sax_parse(key_file, &reader, Json::input_format_t::json, true)) {
        if (reader.refusal) return std::unexpected(invalid(*reader.refusal));
        // A syntax error (trailing text included): the parser's own reason,
        // from which the text it read has been removed.
        const auto parsed = text::parse_json(key_file);
        return std::unexpected(invalid(parsed ? "syntax error" : parsed.error()));
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (!reader.values[i])
            return std::unexpected(invalid(fmt::format("missing field `{}`", kFields[i])));
    }
    ServiceAccount account{std::move(*reader.values[0]), std::move(*reader.values[1]),
                           std::move(*reader.values[2])};
    if (account.project_id.empty() || account.client_email.empty() || account.private_key.empty()) {
        return std::unexpected(EngineError::auth(
            "service account JSON is missing project_id / client_email / private_key"));
    }
    return account;
}

}  // namespace quorvel::engine::auth::service_account
