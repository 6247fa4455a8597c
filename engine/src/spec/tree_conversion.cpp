// The general JSON value and the flat tree, each made from the other: a
// description read by the YAML reader, or bundled, reaches the shapes as a
// tree, and a small part of a tree is read by code written for the value.

#include "quorvel/engine/spec/description_loading.hpp"

namespace quorvel::engine::spec {
namespace {

// The depth is bounded by the readers' depth budgets, so the recursion is too.
void add_value(text::JsonTreeBuilder& builder, const Json& value) {
    using Type = Json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:  // a reader's refusal, never in a finished value
            builder.null();
            return;
        case Type::boolean:
            builder.boolean(value.get<bool>());
            return;
        case Type::number_integer:
            builder.integer(value.get<std::int64_t>());
            return;
        case Type::number_unsigned:
            builder.unsigned_integer(value.get<std::uint64_t>());
            return;
        case Type::number_float:
            builder.real(value.get<double>());
            return;
        case Type::string:
        case Type::binary:  // no JSON or YAML text holds one
            builder.string(value.is_string() ? value.get_ref<const std::string&>() : "");
            return;
        case Type::array:
            builder.start_container(text::JsonKind::array);
            for (const Json& item : value)
                add_value(builder, item);
            builder.end_container();
            return;
        case Type::object:
            builder.start_container(text::JsonKind::object);
            for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
                builder.key(name);
                add_value(builder, member);
            }
            builder.end_container();
            return;
    }
}

}  // namespace

text::JsonTree json_tree_of(const Json& value) {
    // The value's keys are unique already.
    text::JsonTreeBuilder builder({.unique_keys = true});
    add_value(builder, value);
    return builder.take();
}

Json json_of(text::JsonTree::Value value) {
    switch (value.kind()) {
        case text::JsonKind::null:
            return nullptr;
        case text::JsonKind::boolean:
            return value.boolean();
        case text::JsonKind::integer:
            return value.integer();
        case text::JsonKind::unsigned_integer:
            return value.unsigned_integer();
        case text::JsonKind::real:
            return value.real();
        case text::JsonKind::string:
            return std::string(value.string());
        case text::JsonKind::array: {
            Json out = Json::array();
            value.for_each_child([&out](text::JsonTree::Value item) {
                out.push_back(json_of(item));
                return true;
            });
            return out;
        }
        case text::JsonKind::object: {
            Json out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            value.for_each_child([&members](text::JsonTree::Value member) {
                members.emplace_back(std::string(member.key()), json_of(member));
                return true;
            });
            return out;
        }
    }
    return nullptr;
}

}  // namespace quorvel::engine::spec
