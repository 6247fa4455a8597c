// A description's contract shapes built straight from its flat tree. The
// rules are those of the endpoint records the shapes are otherwise reduced
// from (type texts, field trees, the cycle stack, the depth limit); what
// differs is what is held: names are views into the tree, and each
// referenced schema is expanded once per depth and kind, into a field list
// every use shares, instead of once per place that refers to it.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json_access.hpp"
#include "operation_keys.hpp"
#include "quorvel/engine/spec/contract.hpp"
#include "quorvel/engine/spec/spec_resolution.hpp"
#include "quorvel/schema/records/enums.hpp"
#include "shape_order.hpp"

namespace quorvel::engine::spec {
namespace {

using Node = text::JsonTree::Value;
using text::JsonKind;

std::optional<Node> member_of(Node value, std::string_view key) {
    return value.find(key);  // nothing for a non-object
}

std::optional<Node> member_of_kind(Node value, std::string_view key, JsonKind kind) {
    auto found = value.find(key);
    if (found && found->kind() != kind) return std::nullopt;
    return found;
}

std::optional<std::string_view> string_of(Node value, std::string_view key) {
    auto found = member_of_kind(value, key, JsonKind::string);
    if (!found) return std::nullopt;
    return found->string();
}

bool flag_of(Node value, std::string_view key) {
    auto found = member_of_kind(value, key, JsonKind::boolean);
    return found && found->boolean();
}

// The members a schema's rules read, found in one pass over its members
// (each rule would otherwise scan them again).
struct SchemaKeys {
    std::optional<Node> ref, enum_values, all_of, one_of, any_of, type, items, properties, format,
        nullable, required;

    explicit SchemaKeys(Node schema) {
        if (!schema.is_object()) return;
        schema.for_each_child([this](Node child) {
            std::optional<Node>* slot = slot_of(child.key());
            if (slot && !*slot) *slot = child;
            return true;
        });
    }

    std::optional<std::string_view> ref_text() const { return text_of(ref); }
    std::optional<std::string_view> type_text() const { return text_of(type); }
    bool type_is(std::string_view name) const { return type_text() == name; }

    // A non-empty `oneOf`, else a non-empty `anyOf`: its first element.
    std::optional<Node> first_alternative() const {
        for (const std::optional<Node>* list : {&one_of, &any_of}) {
            if (*list && list->value().is_array() && !list->value().empty())
                return list->value().first_child();
        }
        return std::nullopt;
    }

  private:
    static std::optional<std::string_view> text_of(const std::optional<Node>& node) {
        if (!node || !node->is_string()) return std::nullopt;
        return node->string();
    }

    std::optional<Node>* slot_of(std::string_view key) {
        if (key.size() < 3) return nullptr;
        switch (key.front()) {
            case '$':
                return key == "$ref" ? &ref : nullptr;
            case 'a':
                return key == "allOf" ? &all_of : key == "anyOf" ? &any_of : nullptr;
            case 'e':
                return key == "enum" ? &enum_values : nullptr;
            case 'f':
                return key == "format" ? &format : nullptr;
            case 'i':
                return key == "items" ? &items : nullptr;
            case 'n':
                return key == "nullable" ? &nullable : nullptr;
            case 'o':
                return key == "oneOf" ? &one_of : nullptr;
            case 'p':
                return key == "properties" ? &properties : nullptr;
            case 'r':
                return key == "required" ? &required : nullptr;
            case 't':
                return key == "type" ? &type : nullptr;
            default:
                return nullptr;
        }
    }
};

using ListId = std::uint32_t;
constexpr ListId kNoFields = 0;

// One field of a list; its own fields are another list, shared by every
// field of the same schema at the same depth.
struct Field {
    std::string_view name;
    std::string_view type;
    ListId fields = kNoFields;
    bool required = false;
    bool nullable = false;
};

struct Summary {
    std::string_view type;
    ListId fields = kNoFields;
};

constexpr std::string_view kObject = "object";

// What an expansion's outcome depends on beyond the schema itself: for each
// reference it met that was not its own, whether that reference was on the
// stack. `depends` holds every such reference, `cut` those that were on it
// (and so were not expanded). Both are lists of what was met, so that their
// cost follows the expansion's own work, never the number of references the
// description holds: `depends` is sorted and without repeats once the
// expansion is done (while it runs, a reference may be listed more than
// once); `cut` holds references of the stack, at most one per level.
struct Dependence {
    std::vector<std::uint32_t> depends;
    std::vector<std::uint32_t> cut;

    bool has(std::uint32_t id) const { return std::ranges::binary_search(depends, id); }
    bool was_cut(std::uint32_t id) const { return std::ranges::find(cut, id) != cut.end(); }
    void add_cut(std::uint32_t id) {
        if (!was_cut(id)) cut.push_back(id);
    }
    void settle() {
        std::ranges::sort(depends);
        depends.erase(std::ranges::unique(depends).begin(), depends.end());
    }
};

enum class Expansion : std::uint8_t { summary, fields };

class ShapeBuilder {
  public:
    explicit ShapeBuilder(Node root) : root_(root) {
        lists_.emplace_back();  // kNoFields
        index_refs();
    }

    ResolvedSchema build(Node paths, std::string name);

  private:
    struct Memo {
        Summary summary;            // of a summary
        ListId fields = kNoFields;  // of a field list
        Dependence dependence;
    };
    struct Frame {
        std::size_t base = 0;  // the stack's size when the expansion began
        Dependence dependence;
    };

    // Every distinct reference text gets an id and its target, looked up once.
    void index_refs() {
        root_.for_each_in_order([this](const Node& at) {
            if (!at.is_string() || at.key() != "$ref") return true;
            const std::string_view ref = at.string();
            if (ids_.contains(ref)) return true;
            ids_.emplace(ref, static_cast<std::uint32_t>(targets_.size()));
            targets_.push_back(find(ref));
            return true;
        });
    }

    std::optional<Node> find(std::string_view ref) {
        return follow_local_ref(std::optional<Node>(root_), ref,
                                [this](Node value, std::string_view key) -> std::optional<Node> {
                                    if (!value.is_object()) return std::nullopt;
                                    const auto walk = [value](auto&& on_member) {
                                        value.for_each_child([&on_member](Node member) {
                                            return on_member(member.key(), member);
                                        });
                                    };
                                    return members_.find(value.identity(), value.size(), key, walk);
                                });
    }

    bool on_stack(std::uint32_t id, std::size_t from, std::size_t to) const {
        return std::find(stack_.begin() + static_cast<std::ptrdiff_t>(from),
                         stack_.begin() + static_cast<std::ptrdiff_t>(to),
                         id) != stack_.begin() + static_cast<std::ptrdiff_t>(to);
    }

    // The innermost expansion met the reference.
    void note(std::uint32_t id) {
        if (open_ == 0) return;
        Frame& frame = frames_[open_ - 1];
        if (on_stack(id, frame.base, stack_.size())) return;  // its own
        frame.dependence.depends.push_back(id);
        if (on_stack(id, 0, frame.base)) frame.dependence.add_cut(id);
    }

    // The innermost expansion took over an inner one's outcome; the
    // references it pushed itself are no dependence of its own.
    void absorb(const Dependence& inner) {
        if (open_ == 0) return;
        Frame& frame = frames_[open_ - 1];
        for (std::uint32_t id : inner.depends) {
            if (!on_stack(id, frame.base, stack_.size())) frame.dependence.depends.push_back(id);
        }
        for (std::uint32_t id : inner.cut) {
            if (on_stack(id, 0, frame.base)) frame.dependence.add_cut(id);
        }
    }

    // Whether an outcome found under another stack holds under this one: the
    // references it depends on are on this stack exactly where they were.
    bool holds(const Dependence& dependence) const {
        for (std::uint32_t id : stack_) {
            if (dependence.has(id) && !dependence.was_cut(id)) return false;
        }
        return std::ranges::all_of(
            dependence.cut, [this](std::uint32_t id) { return on_stack(id, 0, stack_.size()); });
    }

    // The expansion of a reference, the first time under each depth and
    // stack it depends on; null when the reference is on the stack or names
    // nothing.
    const Memo* expand(std::string_view ref, Expansion kind, int depth) {
        const auto known = ids_.find(ref);
        if (known == ids_.end()) return nullptr;  // indexed up front; cannot happen
        const std::uint32_t id = known->second;
        note(id);
        if (on_stack(id, 0, stack_.size()) || !targets_[id]) return nullptr;
        const std::uint64_t key = (std::uint64_t{id} << 8) |
                                  (static_cast<std::uint64_t>(depth) << 1) |
                                  (kind == Expansion::fields ? 1u : 0u);
        if (auto found = memo_.find(key); found != memo_.end() && holds(found->second.dependence)) {
            absorb(found->second.dependence);
            return &found->second;
        }
        if (frames_.size() == open_) frames_.emplace_back();
        Frame& frame = frames_[open_++];
        frame.base = stack_.size();
        frame.dependence.depends.clear();
        frame.dependence.cut.clear();
        stack_.push_back(id);
        Memo made;
        if (kind == Expansion::summary) {
            made.summary = summary(*targets_[id], depth + 1);
        } else {
            made.fields = fields(*targets_[id], depth + 1);
        }
        stack_.pop_back();
        --open_;
        Dependence& met = frames_[open_].dependence;
        met.settle();
        made.dependence = met;
        absorb(made.dependence);
        auto [at, placed] = memo_.try_emplace(key, std::move(made));
        if (!placed) at->second = std::move(made);
        return &at->second;
    }

    std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

    ListId keep_list(std::vector<Field> fields) {
        if (fields.empty()) return kNoFields;
        lists_.push_back(std::move(fields));
        return static_cast<ListId>(lists_.size() - 1);
    }

    std::string_view with_format(std::string_view type, const SchemaKeys& keys) {
        if (keys.format && keys.format->is_string())
            return keep(fmt::format("{} ({})", type, keys.format->string()));
        return type;
    }

    std::string_view enum_text(Node values) {
        std::string out = "enum: ";
        bool first = true;
        values.for_each_child([&](Node value) {
            if (!first) out += " | ";
            first = false;
            if (value.is_string()) {
                out += value.string();
            } else {
                text::append_compact_json(out, value);
            }
            return true;
        });
        return keep(std::move(out));
    }

    Summary summary(Node schema, int depth) {
        if (depth >= kMaxSchemaDepth) return {kObject, kNoFields};
        const SchemaKeys keys(schema);
        if (auto ref = keys.ref_text()) {
            const std::size_t slash = ref->rfind('/');
            const std::string_view name =
                slash == std::string_view::npos ? *ref : ref->substr(slash + 1);
            const Memo* inner = expand(*ref, Expansion::summary, depth);
            if (!inner) return {name, kNoFields};
            if (inner->summary.type == kObject) return {name, inner->summary.fields};
            return inner->summary;
        }
        if (keys.enum_values && keys.enum_values->is_array())
            return {enum_text(*keys.enum_values), kNoFields};
        if (keys.all_of) return {kObject, fields_of(keys, depth)};
        if (auto alternative = keys.first_alternative()) return summary(*alternative, depth + 1);
        if (auto type = keys.type_text()) {
            if (*type == "array") {
                if (!keys.items) return {"array of object", kNoFields};
                const Summary item = summary(*keys.items, depth + 1);
                return {keep(fmt::format("array of {}", item.type)), item.fields};
            }
            if (*type == kObject) return {kObject, fields_of(keys, depth)};
            return {with_format(*type, keys), kNoFields};
        }
        if (keys.properties) return {kObject, fields_of(keys, depth)};
        return {with_format("string", keys), kNoFields};
    }

    ListId fields(Node schema, int depth) {
        if (depth >= kMaxSchemaDepth) return kNoFields;
        return fields_of(SchemaKeys(schema), depth);
    }

    ListId fields_of(const SchemaKeys& keys, int depth) {
        if (depth >= kMaxSchemaDepth) return kNoFields;
        if (auto ref = keys.ref_text()) {
            const Memo* inner = expand(*ref, Expansion::fields, depth);
            return inner ? inner->fields : kNoFields;
        }
        if (keys.all_of && keys.all_of->is_array()) {
            std::vector<Field> out;
            std::unordered_set<std::string_view> names;
            keys.all_of->for_each_child([&](Node part) {
                const ListId list = fields(part, depth + 1);
                for (const Field& field : lists_[list]) {
                    if (names.insert(field.name).second) out.push_back(field);
                }
                return true;
            });
            return keep_list(std::move(out));
        }
        if (auto alternative = keys.first_alternative()) return fields(*alternative, depth + 1);
        if (keys.type_is("array")) return keys.items ? fields(*keys.items, depth + 1) : kNoFields;
        if (!keys.properties || !keys.properties->is_object()) return kNoFields;
        std::vector<Field> out;
        out.reserve(keys.properties->size());
        const NameSet required = required_names(keys);
        keys.properties->for_each_child([&](Node property) {
            const Summary s = summary(property, depth + 1);
            out.push_back({.name = property.key(),
                           .type = s.type,
                           .fields = s.fields,
                           .required = required.has(property.key()),
                           .nullable = is_nullable(property)});
            return true;
        });
        return keep_list(std::move(out));
    }

    // The string elements of the schema's `required` array.
    static NameSet required_names(const SchemaKeys& keys) {
        if (!keys.required || !keys.required->is_array()) return {};
        std::vector<std::string_view> names;
        keys.required->for_each_child([&names](Node entry) {
            if (entry.is_string()) names.push_back(entry.string());
            return true;
        });
        return NameSet(std::move(names));
    }

    static bool any_element(const std::optional<Node>& list, auto&& test) {
        if (!list || !list->is_array()) return false;
        bool found = false;
        list->for_each_child([&](Node element) {
            found = test(element);
            return !found;
        });
        return found;
    }

    bool is_nullable(Node schema) const {
        const SchemaKeys keys(schema);
        if (flag_of(schema, "nullable")) return true;
        if (any_element(keys.type, [](Node t) { return t.is_string() && t.string() == "null"; }))
            return true;
        const auto null_type = [](Node s) { return SchemaKeys(s).type_is("null"); };
        if (any_element(keys.one_of, null_type) || any_element(keys.any_of, null_type)) return true;
        if (any_element(keys.all_of, [](Node s) { return flag_of(s, "nullable"); })) return true;
        if (auto ref = keys.ref_text()) {
            const auto known = ids_.find(*ref);
            return known != ids_.end() && targets_[known->second] &&
                   flag_of(*targets_[known->second], "nullable");
        }
        return false;
    }

    // The whole list of fields, each parent before its children, under the
    // prefix ("" for none).
    void flatten(ListId list, std::string_view prefix, std::vector<FieldShape>& out) const {
        for (const Field& field : lists_[list]) {
            std::string path;
            path.reserve(prefix.size() + 1 + field.name.size());
            if (!prefix.empty()) path.append(prefix).push_back('.');
            path.append(field.name);
            // Most fields are leaves: only a parent keeps a copy of its path.
            std::string parent = field.fields == kNoFields ? std::string() : path;
            out.push_back({.path = std::move(path),
                           .type = std::string(field.type),
                           .required = field.required,
                           .nullable = field.nullable});
            if (field.fields != kNoFields) flatten(field.fields, parent, out);
        }
    }

    // The chosen media type's schema of a `content` object: of
    // "application/json" when present, else of the first.
    static std::optional<Node> chosen_media(Node holder) {
        auto content = member_of_kind(holder, "content", JsonKind::object);
        if (!content || content->empty()) return std::nullopt;
        std::optional<Node> chosen;
        content->for_each_child([&](Node media) {
            if (media.key() == "application/json") chosen = media;
            return !chosen;
        });
        return chosen ? chosen : content->first_child();
    }

    void media_fields(Node media, std::string_view prefix, std::vector<FieldShape>& out) {
        auto schema = member_of(media, "schema");
        if (!schema) return;
        flatten(fields(*schema, 0), prefix, out);
    }

    void add_parameters(Node holder, std::vector<FieldShape>& inputs) const {
        auto list = member_of_kind(holder, "parameters", JsonKind::array);
        if (!list) return;
        list->for_each_child([&](Node listed) {
            std::optional<Node> entry = listed;
            if (auto ref = string_of(listed, "$ref")) {
                const auto known = ids_.find(*ref);
                entry = known == ids_.end() ? std::nullopt : targets_[known->second];
            }
            if (!entry) return true;
            auto name = string_of(*entry, "name");
            auto in = string_of(*entry, "in");
            if (!name || !in) return true;
            std::optional<std::string_view> type;
            if (auto schema = member_of(*entry, "schema")) type = string_of(*schema, "type");
            inputs.push_back({.path = fmt::format("{}.{}", *in, *name),
                              .type = std::string(type.value_or("string")),
                              .required = *in == "path" || flag_of(*entry, "required")});
            return true;
        });
    }

    // The base URL a path-less operation's label falls back to.
    static std::optional<std::string> base_url(Node holder) {
        auto servers = member_of(holder, "servers");
        if (!servers) return std::nullopt;
        Json servers_only = Json::object();
        servers_only["servers"] = json_of(*servers);
        return servers_base_url(servers_only);
    }

    SchemaOperation operation(std::string_view path, Node item, schema::HttpMethod method,
                              Node operation) {
        SchemaOperation op;
        op.shape = std::string(schema::name_of(method));
        if (path.empty()) {
            const std::string url = base_url(operation).value_or(
                base_url(item).value_or(base_url(root_).value_or("{{baseUrl}}")));
            op.label = op.shape + " " + url;
        } else {
            op.label = fmt::format("{} {}", op.shape, path);
        }
        add_parameters(item, op.inputs);
        add_parameters(operation, op.inputs);
        if (auto body = member_of(operation, "requestBody")) {
            if (auto media = chosen_media(*body)) media_fields(*media, "body", op.inputs);
        }
        if (auto responses = member_of_kind(operation, "responses", JsonKind::object)) {
            responses->for_each_child([&](Node response) {
                if (auto media = chosen_media(response))
                    media_fields(*media, response.key(), op.outputs);
                return true;
            });
        }
        sort_unique(op.inputs);
        sort_unique(op.outputs);
        op.deprecated = flag_of(operation, "deprecated");
        if (auto tags = member_of_kind(operation, "tags", JsonKind::array);
            tags && !tags->empty()) {
            if (tags->first_child().is_string()) op.tag = std::string(tags->first_child().string());
        }
        if (auto summary = string_of(operation, "summary"); summary && !summary->empty())
            op.summary = std::string(*summary);
        // The operation's own `x-internal: true` wins; anything else there
        // falls back to the path item's flag.
        op.internal = flag_of(operation, "x-internal") || flag_of(item, "x-internal");
        return op;
    }

    Node root_;
    MemberIndex<Node> members_;  // of the objects references look into
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<std::optional<Node>> targets_;
    std::vector<std::uint32_t> stack_;  // the references being expanded, innermost last
    std::vector<Frame> frames_;         // the expansions open, innermost at open_ - 1
    std::size_t open_ = 0;
    std::unordered_map<std::uint64_t, Memo> memo_;
    std::deque<std::vector<Field>> lists_;
    std::deque<std::string> texts_;  // type texts made here; the rest are views of the tree
};

ResolvedSchema ShapeBuilder::build(Node paths, std::string name) {
    ResolvedSchema out{.name = std::move(name)};
    paths.for_each_child([&](Node item) {
        if (!item.is_object()) return true;
        for (const auto& [key, method] : kOperations) {
            if (auto operation = member_of(item, key))
                out.operations.push_back(this->operation(item.key(), item, method, *operation));
        }
        return true;
    });
    sort_operations(out.operations);
    return out;
}

}  // namespace

namespace {

std::expected<Node, EngineError> paths_of(const text::JsonTree& description) {
    auto paths = member_of_kind(description.root(), "paths", JsonKind::object);
    if (!paths)
        return std::unexpected(EngineError::spec_resolution("document has no `paths` object"));
    return *paths;
}

}  // namespace

std::expected<ResolvedSchema, EngineError> contract_shapes(const text::JsonTree& description,
                                                           std::string name) {
    auto paths = paths_of(description);
    if (!paths) return std::unexpected(std::move(paths.error()));
    return ShapeBuilder(description.root()).build(*paths, std::move(name));
}

std::expected<void, EngineError> check_contract_source(const text::JsonTree& description) {
    auto paths = paths_of(description);
    if (!paths) return std::unexpected(std::move(paths.error()));
    return {};
}

}  // namespace quorvel::engine::spec
