// Reading records straight from a document's events with the value tree's
// typing, for documents the tree would read the same way. The source takes a
// node only in a form whose tree node has the kind the tree reader requires
// and the same content; everything else (a tag, an alias, a key that is not
// text, a repeated map key, nesting past the budget) is declined, and the
// caller reads the document through the tree instead. Its errors are never
// shown, so they carry no message.
#include "quorvel/schema/yaml/record_reader.hpp"
#include "quorvel/schema/yaml/yaml_scalars.hpp"

namespace quorvel::schema::detail {
namespace {

using Type = YamlEvent::Type;

bool is_untagged_plain(const YamlEvent* e) {
    return e && e->is_plain_untagged();
}

// A node the tree holds as null.
bool is_null_node(const YamlEvent* e) {
    return e && (e->type == Type::end_of_input ||
                 (e->is_plain_untagged() && is_null_spelling(e->text())));
}

}  // namespace

std::optional<std::uint64_t> untagged_unsigned(const YamlEvent& e) {
    if (!e.is_plain_untagged()) return std::nullopt;
    const PlainScalar p = classify_plain(e.text());
    if (p.kind != PlainScalar::Kind::integer || p.negative || p.magnitude > UINT64_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(p.magnitude);
}

template <class Events>
Status BasicEventSource<Events>::open(Type type) {
    const YamlEvent* e = current();
    if (!e || e->type != type || e->has_tag || depth_ == kDepthBudget) return decline();
    ++depth_;
    ++pos_;
    return {};
}

template <class Events>
void BasicEventSource<Events>::close() {
    --depth_;
    ++pos_;  // past the end event
}

template <class Events>
std::expected<bool, YamlError> BasicEventSource<Events>::take_null() {
    if (!is_null_node(current())) return false;
    ++pos_;
    return true;
}

template <class Events>
Status BasicEventSource<Events>::read_bool(bool& out) {
    const YamlEvent* e = current();
    if (!is_untagged_plain(e)) return decline();
    const PlainScalar p = classify_plain(e->text());
    if (p.kind != PlainScalar::Kind::boolean) return decline();
    out = p.boolean;
    ++pos_;
    return {};
}

template <class Events>
Status BasicEventSource<Events>::read_unsigned(std::uint64_t& out, std::uint64_t max,
                                               std::string_view) {
    const YamlEvent* e = current();
    if (!e) return decline();
    const std::optional<std::uint64_t> v = untagged_unsigned(*e);
    if (!v || *v > max) return decline();
    out = *v;
    ++pos_;
    return {};
}

template <class Events>
Status BasicEventSource<Events>::read_float(double& out) {
    const YamlEvent* e = current();
    if (!is_untagged_plain(e)) return decline();
    const PlainScalar p = classify_plain(e->text());
    // The tree holds an integer as a 64-bit one, negative or not, and a
    // float reads either as a double.
    if (p.kind == PlainScalar::Kind::integer && !p.negative && p.magnitude <= UINT64_MAX) {
        out = static_cast<double>(static_cast<std::uint64_t>(p.magnitude));
    } else if (p.kind == PlainScalar::Kind::integer && p.negative && p.fits_i64()) {
        out = static_cast<double>(
            static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(p.magnitude)));
    } else if (p.kind == PlainScalar::Kind::floating) {
        out = p.floating_value;
    } else {
        return decline();
    }
    ++pos_;
    return {};
}

template <class Events>
Status BasicEventSource<Events>::read_enum(const EnumTable& table, std::uint8_t& ordinal) {
    const YamlEvent* e = current();
    if (!e || !is_untagged_text(*e)) return decline();
    const int found = find_variant(table, e->text());
    if (found < 0) return decline();
    ordinal = static_cast<std::uint8_t>(found);
    ++pos_;
    return {};
}

template <class Events>
std::expected<bool, YamlError> BasicEventSource<Events>::begin_record(std::string_view) {
    if (is_null_node(current())) {
        ++pos_;
        null_record_ = true;
        return false;
    }
    if (auto st = open(Type::mapping_start); !st) return std::unexpected(st.error());
    return true;
}

template <class Events>
void BasicEventSource<Events>::end_record() {
    if (null_record_) {
        null_record_ = false;
    } else {
        close();
    }
}

template <class Events>
YamlError BasicEventSource<Events>::record_error(std::string) const {
    return decline().error();
}

template <class Events>
std::expected<bool, YamlError> BasicEventSource<Events>::begin_list() {
    if (is_null_node(current())) {
        ++pos_;
        return false;
    }
    if (auto st = open(Type::sequence_start); !st) return std::unexpected(st.error());
    return true;
}

template <class Events>
std::size_t BasicEventSource<Events>::list_size()
    const requires std::same_as<Events, DocumentEvents> {
    const YamlDocument& doc = events_.doc;
    std::size_t n = 0;
    for (std::size_t i = pos_; i < doc.events.size() && doc.events[i].type != Type::sequence_end;
         i = doc.node_end(i)) {
        ++n;
    }
    return n;
}

template <class Events>
std::expected<bool, YamlError> BasicEventSource<Events>::begin_map() {
    if (is_null_node(current())) {
        ++pos_;
        return false;
    }
    if (auto st = open(Type::mapping_start); !st) return std::unexpected(st.error());
    return true;
}

template <class Events>
std::expected<std::string, YamlError> BasicEventSource<Events>::read_map_key() {
    const YamlEvent* e = current();
    if (!e || !is_untagged_text(*e)) return decline();
    ++pos_;
    return std::string(e->text());
}

template <class Events>
Status BasicEventSource<Events>::refuse_repeated_map_key() const {
    return decline();
}

template class BasicEventSource<DocumentEvents>;
template class BasicEventSource<StreamEvents>;

}  // namespace quorvel::schema::detail
