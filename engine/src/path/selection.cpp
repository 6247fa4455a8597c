// The selection walk: breadth-first over the path's steps, with a list of
// (node, location) pairs. Locations are interned in a table, so that equal
// locations share one id: grouping by parent location (for positions) is
// then a hash lookup, and copying a location costs nothing.

#include "quorvel/engine/path/selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/engine/text/unsigned_decimal.hpp"

namespace quorvel::engine::path {
namespace {

using JsonValue = text::JsonTree::Value;
using xml::XmlElement;

// An XML text node: an element's own text or an attribute value.
struct XmlText {
    std::string_view text;
    const void* identity;
};

// A node of either document kind; JSON and XML are never mixed in one walk.
using Node = std::variant<JsonValue, XmlElement, XmlText>;

const void* identity(const Node& node) {
    if (const auto* json = std::get_if<JsonValue>(&node)) return json->identity();
    if (const auto* element = std::get_if<XmlElement>(&node)) return element->identity();
    return std::get<XmlText>(node).identity;
}

// A child's key as the walk sees it: an index (JSON arrays), a text, or an
// XML attribute's name (whose key is "@" and the name). Texts are views into
// the document, which outlives the walk.
struct ChildKey {
    bool is_index = false;
    bool is_attribute = false;
    std::uint64_t index = 0;
    std::string_view key;
};

template <typename OnChild>
void for_each_child(const Node& node, OnChild&& on_child) {
    if (const auto* json = std::get_if<JsonValue>(&node)) {
        const bool object = json->is_object();
        std::uint64_t index = 0;
        json->for_each_child([&](const JsonValue& child) {
            const ChildKey key = object ? ChildKey{false, false, 0, child.key()}
                                        : ChildKey{true, false, index++, {}};
            return on_child(key, Node{child});
        });
    } else if (const auto* element = std::get_if<XmlElement>(&node)) {
        xml::for_each_xml_child(*element, [&](const xml::XmlChild& child) {
            const ChildKey key{false, child.kind == xml::XmlChild::Kind::attribute, 0, child.name};
            if (child.kind == xml::XmlChild::Kind::element)
                return on_child(key, Node{child.element});
            return on_child(key, Node{XmlText{child.text, child.identity}});
        });
    }
}

bool has_children(const Node& node) {
    if (const auto* json = std::get_if<JsonValue>(&node)) return !json->empty();
    return std::holds_alternative<XmlElement>(node);
}

// Every node the walk keeps (and every node it descends through) gets an
// entry (parent entry, key), so a node's location is its entry's chain up to
// the root. Entries are never shared, which keeps the walk free of hashing;
// where equal locations must be recognised (position groups), canonical()
// interns them on demand.
class LocationTable {
  public:
    static constexpr std::uint32_t kRoot = 0;

    LocationTable() { entries_.push_back(Entry{kRoot, ChildKey{}}); }

    std::uint32_t child(std::uint32_t parent, const ChildKey& key) {
        const auto id = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(Entry{parent, key});
        return id;
    }

    std::uint32_t parent_of(std::uint32_t id) const { return entries_[id].parent; }

    // One id per distinct location: equal locations give equal ids.
    std::uint32_t canonical(std::uint32_t id) {
        if (canonical_.size() < entries_.size()) canonical_.resize(entries_.size(), kUnknown);
        canonical_[kRoot] = kRoot;
        std::vector<std::uint32_t> chain;
        for (std::uint32_t at = id; canonical_[at] == kUnknown; at = entries_[at].parent) {
            chain.push_back(at);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Entry& e = entries_[*it];
            const Probe probe{canonical_[e.parent], e.key.is_index, e.key.is_attribute, e.key.index,
                              e.key.key};
            const auto [found, inserted] = interned_.emplace(probe, *it);
            canonical_[*it] = found->second;
        }
        return canonical_[id];
    }

    Location location(std::uint32_t id) const {
        Location reversed;
        for (; id != kRoot; id = entries_[id].parent) {
            const ChildKey& key = entries_[id].key;
            if (key.is_index) {
                reversed.push_back(LocationSegment{key.index});
            } else if (key.is_attribute) {
                // Built in place: "@" + std::string trips a false -Wrestrict in g++ 12.
                std::string attribute(key.key.size() + 1, '@');
                key.key.copy(attribute.data() + 1, key.key.size());
                reversed.push_back(LocationSegment{std::move(attribute)});
            } else {
                reversed.push_back(LocationSegment{std::string(key.key)});
            }
        }
        return Location(reversed.rbegin(), reversed.rend());
    }

  private:
    static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

    struct Entry {
        std::uint32_t parent;
        ChildKey key;
    };
    struct Probe {
        std::uint32_t parent;
        bool is_index;
        bool is_attribute;
        std::uint64_t index;
        std::string_view key;
        friend bool operator==(const Probe&, const Probe&) = default;
    };
    struct ProbeHash {
        std::size_t operator()(const Probe& p) const {
            std::size_t h = std::hash<std::string_view>{}(p.key);
            h ^= std::hash<std::uint64_t>{}(p.index) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            h ^= std::hash<std::uint64_t>{}((std::uint64_t{p.parent} << 2) |
                                            (std::uint64_t{p.is_attribute} << 1) | p.is_index) +
                 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            return h;
        }
    };

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> canonical_;
    std::unordered_map<Probe, std::uint32_t, ProbeHash> interned_;
};

struct Item {
    Node node;
    std::uint32_t location;
};

// The `Name` rule: a key equal to the name, or an index equal to the name
// read as an unsigned decimal number ("+" allowed).
class NameMatcher {
  public:
    explicit NameMatcher(std::string_view name) : name_(name) {
        index_ = text::parse_unsigned_decimal(name, text::Overflow::refuse);
    }

    bool matches(const ChildKey& key) const {
        if (key.is_index) return index_.has_value() && *index_ == key.index;
        if (key.is_attribute) {
            return name_.size() == key.key.size() + 1 && name_.front() == '@' &&
                   name_.substr(1) == key.key;
        }
        return key.key == name_;
    }

  private:
    std::string_view name_;
    std::optional<std::uint64_t> index_;
};

std::string node_text(const Node& node) {
    if (const auto* json = std::get_if<JsonValue>(&node)) {
        if (json->is_string()) return std::string(json->string());
        return text::compact_json(*json);
    }
    if (const auto* element = std::get_if<XmlElement>(&node)) return element->string_value();
    return std::string(std::get<XmlText>(node).text);
}

class Walk {
  public:
    explicit Walk(Node root) { current_.push_back(Item{root, LocationTable::kRoot}); }

    void apply(const PathStep& step) {
        std::visit([this](const auto& s) { apply_step(s); }, step.value);
    }

    bool empty() const { return current_.empty(); }
    bool truncated() const { return truncated_; }
    const std::vector<Item>& items() const { return current_; }
    const LocationTable& locations() const { return locations_; }

  private:
    // Adds a node to the step's new list; false once the list is full.
    bool add(std::vector<Item>& next, const Item& item) {
        if (next.size() >= kMaxNodesPerStep) {
            truncated_ = true;
            return false;
        }
        next.push_back(item);
        return true;
    }

    template <typename Keep>
    void child_step(Keep&& keep) {
        std::vector<Item> next;
        for (const Item& item : current_) {
            bool full = false;
            for_each_child(item.node, [&](const ChildKey& key, const Node& child) {
                if (!keep(key)) return true;
                full = !add(next, Item{child, locations_.child(item.location, key)});
                return !full;
            });
            if (full) break;
        }
        current_ = std::move(next);
    }

    void apply_step(const PathStep::Name& s) {
        const NameMatcher matcher(s.name);
        child_step([&](const ChildKey& key) { return matcher.matches(key); });
    }

    void apply_step(const PathStep::Index& s) {
        std::vector<Item> next;
        for (const Item& item : current_) {
            const auto* json = std::get_if<JsonValue>(&item.node);
            if (json == nullptr || s.index >= json->size()) continue;
            const auto element = json->at(static_cast<std::size_t>(s.index));
            if (!element) continue;
            const ChildKey key{true, false, s.index, {}};
            if (!add(next, Item{Node{*element}, locations_.child(item.location, key)})) break;
        }
        current_ = std::move(next);
    }

    void apply_step(const PathStep::Wildcard&) {
        child_step([](const ChildKey&) { return true; });
    }

    void apply_step(const PathStep::Descendant& s) {
        const NameMatcher matcher(s.name);
        descendant_step([&](const ChildKey& key) { return matcher.matches(key); });
    }

    void apply_step(const PathStep::DescendantWildcard&) {
        descendant_step([](const ChildKey&) { return true; });
    }

    // Pre-order over each current node's descendants, with an explicit
    // stack. A node already walked in this step (a current node nested in
    // another) is not walked again: its matches are in the list already,
    // and walking it twice would make nested matches cost quadratic time.
    template <typename Keep>
    void descendant_step(Keep&& keep) {
        if (!current_.empty() && std::holds_alternative<JsonValue>(current_.front().node)) {
            json_descendant_step(keep);
            return;
        }
        std::vector<Item> next;
        std::unordered_set<const void*> walked;
        struct Pending {
            Node node;
            std::uint32_t parent;
            ChildKey key;
        };
        std::vector<Pending> stack;
        const auto push_children = [&](const Node& node, std::uint32_t location) {
            const std::size_t before = stack.size();
            for_each_child(node, [&](const ChildKey& key, const Node& child) {
                stack.push_back(Pending{child, location, key});
                return true;
            });
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(before), stack.end());
        };
        // With one start node nothing can be walked twice.
        const bool track = current_.size() > 1;
        bool full = false;
        for (const Item& start : current_) {
            if (full) break;
            if (track && !walked.insert(identity(start.node)).second) continue;
            push_children(start.node, start.location);
            while (!stack.empty() && !full) {
                const Pending pending = stack.back();
                stack.pop_back();
                const bool kept = keep(pending.key);
                const bool descend = has_children(pending.node) &&
                                     (!track || walked.insert(identity(pending.node)).second);
                // Leaves that are not kept need no location at all.
                if (!kept && !descend) continue;
                const std::uint32_t location = locations_.child(pending.parent, pending.key);
                if (kept) full = !add(next, Item{pending.node, location});
                if (descend) push_children(pending.node, location);
            }
            stack.clear();
        }
        current_ = std::move(next);
    }

    static constexpr std::uint32_t kNoLocation = 0xFFFFFFFF;

    // One level of a JSON descendant walk: a container being read child by
    // child, and its location once a node below it is kept.
    struct Frame {
        JsonValue container;
        JsonValue next;          // the next child to visit, while `left` > 0
        std::uint32_t left;      // children not visited yet
        std::uint64_t index;     // the next child's index, in an array
        std::size_t parent;      // the frame of the container's parent
        ChildKey key;            // the container's key in its parent
        std::uint32_t location;  // kNoLocation until needed
    };

    std::uint32_t frame_location(std::vector<Frame>& frames, std::size_t f) {
        if (frames[f].location == kNoLocation) {
            const std::uint32_t parent = frame_location(frames, frames[f].parent);
            frames[f].location = locations_.child(parent, frames[f].key);
        }
        return frames[f].location;
    }

    // The descendant walk over a JSON tree, which lies in document order:
    // each start's subtree is read child by child with one frame per level
    // (the nesting limit bounds them), and a location is made only for the
    // nodes kept and the levels above them. So the walk holds nothing for
    // the nodes it passes over, however many. As above, a start inside a
    // subtree walked already is not walked again, nor is a start met again
    // inside a later one's subtree.
    template <typename Keep>
    void json_descendant_step(Keep&& keep) {
        std::vector<Item> next;
        // The subtrees walked so far, first position to last; none nests
        // in another.
        std::map<std::uint32_t, std::uint32_t> walked;
        const auto inside_walked = [&walked](std::uint32_t at) {
            auto it = walked.upper_bound(at);
            if (it == walked.begin()) return false;
            return at <= std::prev(it)->second;
        };
        std::vector<Frame> frames;
        bool full = false;
        for (const Item& start : current_) {
            if (full) break;
            const JsonValue& root = std::get<JsonValue>(start.node);
            if (root.empty()) continue;
            const std::uint32_t first = root.position();
            const std::uint32_t last = root.last_position();
            if (inside_walked(first)) continue;
            frames.clear();
            frames.push_back(Frame{root, root.first_child(),
                                   static_cast<std::uint32_t>(root.size()), 0, 0, ChildKey{},
                                   start.location});
            while (!frames.empty()) {
                const std::size_t f = frames.size() - 1;
                if (frames[f].left == 0) {
                    frames.pop_back();
                    continue;
                }
                const JsonValue child = frames[f].next;
                if (--frames[f].left > 0) frames[f].next = child.next_sibling();
                const ChildKey key = frames[f].container.is_object()
                                         ? ChildKey{false, false, 0, child.key()}
                                         : ChildKey{true, false, frames[f].index++, {}};
                if (keep(key)) {
                    full = !add(
                        next, Item{Node{child}, locations_.child(frame_location(frames, f), key)});
                    if (full) break;
                }
                if (child.empty() || walked.contains(child.position())) continue;
                frames.push_back(Frame{child, child.first_child(),
                                       static_cast<std::uint32_t>(child.size()), 0, f, key,
                                       kNoLocation});
            }
            walked.erase(walked.lower_bound(first), walked.upper_bound(last));
            walked.emplace(first, last);
        }
        current_ = std::move(next);
    }

    void apply_step(const PathStep::Predicate& s) {
        std::visit([this](const auto& p) { filter(p); }, s.predicate.value);
    }

    void filter(const PathPredicate::Position& p) {
        std::unordered_map<std::uint32_t, std::uint64_t> seen;
        std::vector<Item> kept;
        for (const Item& item : current_) {
            const std::uint32_t group = locations_.canonical(locations_.parent_of(item.location));
            std::uint64_t& count = seen[group];
            if (count++ == p.index) kept.push_back(item);
        }
        current_ = std::move(kept);
    }

    void filter(const PathPredicate::HasChild& p) {
        const NameMatcher matcher(p.name);
        std::erase_if(current_, [&](const Item& item) {
            bool found = false;
            for_each_child(item.node, [&](const ChildKey& key, const Node&) {
                found = matcher.matches(key);
                return !found;
            });
            return !found;
        });
    }

    void filter(const PathPredicate::Compare& p) {
        const NameMatcher matcher(p.name);
        std::erase_if(current_, [&](const Item& item) {
            std::optional<Node> first;
            for_each_child(item.node, [&](const ChildKey& key, const Node& child) {
                if (matcher.matches(key)) first = child;
                return !first.has_value();
            });
            if (!first) return true;
            const bool equal = node_text(*first) == p.value;
            return p.negate ? equal : !equal;
        });
    }

    void filter(const PathPredicate::All&) {}

    std::vector<Item> current_;
    LocationTable locations_;
    bool truncated_ = false;
};

bool asks_for_many(const std::vector<PathStep>& steps) {
    for (const PathStep& step : steps) {
        if (const auto* p = std::get_if<PathStep::Predicate>(&step.value)) {
            if (std::holds_alternative<PathPredicate::Position>(p->predicate.value)) return false;
            if (std::holds_alternative<PathPredicate::All>(p->predicate.value)) return true;
        }
    }
    for (const PathStep& step : steps) {
        if (std::holds_alternative<PathStep::Wildcard>(step.value) ||
            std::holds_alternative<PathStep::Descendant>(step.value) ||
            std::holds_alternative<PathStep::DescendantWildcard>(step.value)) {
            return true;
        }
    }
    return false;
}

bool is_identifier(std::string_view key) {
    if (key.empty()) return false;
    const auto start_ok = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
    };
    if (!start_ok(key.front())) return false;
    for (const char c : key.substr(1)) {
        if (!start_ok(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::vector<std::string> ambiguity_labels(const Walk& walk) {
    std::vector<std::string> labels;
    const auto& items = walk.items();
    for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
        labels.push_back(location_to_string(walk.locations().location(items[i].location)));
    }
    std::vector<std::string> numbered = labels;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto repeats = std::count(labels.begin(), labels.end(), labels[i]);
        if (repeats > 1) numbered[i] += fmt::format(" #{}", i + 1);
    }
    return numbered;
}

std::string ambiguity_advice(const ParsedPath& path, bool xml_document) {
    if (path.is_xpath) return "add `[1]` to pick one, or `[*]` to take them all";
    return fmt::format(
        "a dotted path cannot pick one of several sibling nodes in {}; write it as XPath instead "
        "— `/order/line[1]/@sku` for the first, `/order/line[*]/@sku` for all",
        xml_document ? "XML" : "JSON");
}

Node root_of(const Document& document) {
    if (const auto* json = std::get_if<Document::Json>(&document.value)) {
        return Node{json->value.root()};
    }
    return Node{std::get<Document::Xml>(document.value).tree->root()};
}

std::string many_text(const std::vector<Item>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (const auto* json = std::get_if<JsonValue>(&items[i].node)) {
            text::append_compact_json(out, *json);
        } else {
            text::append_json_string(out, node_text(items[i].node));
        }
    }
    out.push_back(']');
    return out;
}

}  // namespace

std::string location_to_string(const Location& location) {
    std::string out;
    for (const LocationSegment& segment : location) {
        if (const auto* index = std::get_if<std::uint64_t>(&segment.value)) {
            fmt::format_to(std::back_inserter(out), "[{}]", *index);
            continue;
        }
        const std::string& key = std::get<std::string>(segment.value);
        if (out.empty()) {
            out += key;
        } else if (is_identifier(key)) {
            out += '.';
            out += key;
        } else {
            fmt::format_to(std::back_inserter(out), "['{}']", key);
        }
    }
    return out;
}

std::string SelectError::display() const {
    if (const auto* parse = std::get_if<Parse>(&value)) return parse->error.display();
    const auto& ambiguous = std::get<Ambiguous>(value);
    std::string labels;
    for (std::size_t i = 0; i < ambiguous.locations.size(); ++i) {
        if (i > 0) labels += ", ";
        labels += ambiguous.locations[i];
    }
    if (ambiguous.matched > ambiguous.locations.size()) {
        fmt::format_to(std::back_inserter(labels), ", and {} more",
                       ambiguous.matched - ambiguous.locations.size());
    }
    return fmt::format("path '{}' matched {} nodes ({}) — {}", ambiguous.path, ambiguous.matched,
                       labels, ambiguous.advice);
}

std::expected<std::optional<Selection>, SelectError> select(const Document& document,
                                                            std::string_view path) {
    const Node root = root_of(document);
    if (text::trim(path).empty()) return Selection{node_text(root), 1, false, false};

    auto parsed = is_xpath_text(path) ? parse_xpath(path) : parse_jsonpath(path);
    if (!parsed) return std::unexpected(SelectError{SelectError::Parse{std::move(parsed.error())}});

    Walk walk(root);
    for (const PathStep& step : parsed->steps) {
        walk.apply(step);
        if (walk.empty()) break;
    }
    const auto& items = walk.items();
    if (asks_for_many(parsed->steps)) {
        return Selection{many_text(items), items.size(), true, walk.truncated()};
    }
    if (items.empty()) return std::optional<Selection>();
    if (items.size() == 1)
        return Selection{node_text(items.front().node), 1, false, walk.truncated()};
    return std::unexpected(SelectError{
        SelectError::Ambiguous{std::string(path), ambiguity_labels(walk),
                               ambiguity_advice(*parsed, document.is_xml()), items.size()}});
}

std::string select_or_empty(std::string_view body, std::string_view path) {
    const auto document = parse_document(body);
    if (!document) return {};
    const auto selection = select(*document, path);
    if (!selection || !*selection) return {};
    return (*selection)->text;
}

}  // namespace quorvel::engine::path
