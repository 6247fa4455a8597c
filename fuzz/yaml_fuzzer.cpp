// Feeds arbitrary bytes through every YAML reading road: the event list,
// the value tree, and the record readers over them. Any crash, sanitizer
// report, hang or runaway allocation is a finding, and so is a text the
// simple reader takes but reads differently from libyaml.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/schema/loading/loading.hpp"
#include "quorvel/schema/yaml/record_reader.hpp"
#include "quorvel/schema/yaml/record_writer.hpp"
#include "yaml/yaml_readers.hpp"

namespace {

// A record that uses every value form and nests itself.
struct Node {
    std::string name;
    std::optional<quorvel::schema::HttpMethod> method;
    quorvel::schema::ChainNodeKind kind = quorvel::schema::ChainNodeKind::request;
    quorvel::schema::TextMap headers;
    std::vector<Node> children;
    std::optional<bool> flag;
    std::optional<std::uint16_t> port;
    std::optional<std::uint64_t> size;
    std::optional<double> ratio;
    quorvel::schema::Patch<std::string> patch;
    bool operator==(const Node&) const = default;
};

}  // namespace

template <>
struct quorvel::schema::RecordTraits<Node> {
    static constexpr std::string_view name = "Node";
    static constexpr auto fields =
        std::tuple{defaulted("name", &Node::name),         optional("method", &Node::method),
                   defaulted("kind", &Node::kind),         defaulted("headers", &Node::headers),
                   defaulted("children", &Node::children), optional("flag", &Node::flag),
                   optional("port", &Node::port),          optional("size", &Node::size),
                   optional("ratio", &Node::ratio),        optional("patch", &Node::patch)};
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::schema;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The loaders of every versioned kind, and the direct-road readers.
    if (auto r = load_chain(text); !r) (void)r.error().display();
    if (auto r = load_collection(text); !r) (void)r.error().display();
    if (auto r = load_api_provider(text); !r) (void)r.error().display();
    if (auto r = load_overlays(text); !r) (void)r.error().display();
    if (auto r = read_record_from_text<AuthProvider>(text); !r) (void)r.error().display();
    if (auto r = read_record_from_text<RouteMatcher>(text); !r) (void)r.error().display();

    if (auto simple = detail::read_simple_yaml(text)) {
        if (!detail::first_difference(detail::read_with_libyaml(text), *simple).empty()) {
            __builtin_trap();
        }
    }

    YamlDocument doc = parse_document(text);
    if (doc.pending_error) (void)doc.pending_error->display();

    auto from_text = read_record_from_document<Node>(doc);
    if (!from_text) (void)from_text.error().display();

    // The events reader takes a text only when the tree reader takes it too,
    // and then reads the same record.
    const std::optional<Node> from_events = read_record_from_events<Node>(doc);

    auto tree = build_value_tree(doc);
    if (!tree) {
        if (from_events) __builtin_trap();
        return 0;
    }
    (void)emit_yaml(*tree);
    auto from_tree = read_record_from_tree<Node>(std::move(*tree));
    if (!from_tree) {
        if (from_events) __builtin_trap();
        (void)from_tree.error().display();
        return 0;
    }
    // What the tree accepted must survive a write and a re-read unchanged.
    std::string written = emit_yaml(write_record(*from_tree));
    if (from_events && emit_yaml(write_record(*from_events)) != written) __builtin_trap();
    auto again = read_record_from_text<Node>(written);
    if (!again || emit_yaml(write_record(*again)) != written) __builtin_trap();
    return 0;
}
