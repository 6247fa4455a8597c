#include "quorvel/engine/text/json_tree.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::text {

std::optional<JsonTree::Value> JsonTree::Value::find(std::string_view name) const {
    std::optional<Value> found;
    if (!is_object()) return found;
    for_each_child([&](const Value& child) {
        if (child.key() == name) found = child;
        return !found;
    });
    return found;
}

std::optional<JsonTree::Value> JsonTree::Value::at(std::size_t index) const {
    if (!is_array() || index >= size()) return std::nullopt;
    Value child = first_child();
    for (std::size_t i = 0; i < index; ++i)
        child = child.next_sibling();
    return child;
}

std::string_view JsonTree::key(std::uint32_t at) const {
    std::size_t size = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(text_[at++]);
        size |= std::size_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80u) == 0) break;
    }
    return text(at, static_cast<std::uint32_t>(size));
}

JsonTree::Entry& JsonTreeBuilder::add(JsonKind kind) {
    JsonTree::Entry entry;
    if (!open_.empty()) {
        const std::uint32_t parent = open_.back();
        ++tree_.entries_[parent].word[0];  // the container's size
        if (tree_.kinds_[parent] == JsonKind::object) entry.key_at = pending_key_;
    }
    tree_.kinds_.push_back(kind);
    return tree_.entries_.emplace_back(entry);
}

std::uint32_t JsonTreeBuilder::store(std::string_view text) {
    const auto at = static_cast<std::uint32_t>(tree_.text_.size());
    tree_.text_.append(text);
    return at;
}

JsonTree JsonTreeBuilder::take() {
    tree_.text_.shrink_to_fit();  // growth leaves up to half of it unused
    return std::move(tree_);
}

void JsonTreeBuilder::null() {
    add(JsonKind::null);
}
void JsonTreeBuilder::boolean(bool value) {
    add(JsonKind::boolean).set_number(std::int64_t{value});
}
void JsonTreeBuilder::integer(std::int64_t value) {
    add(JsonKind::integer).set_number(value);
}
void JsonTreeBuilder::unsigned_integer(std::uint64_t value) {
    add(JsonKind::unsigned_integer).set_number(value);
}
void JsonTreeBuilder::real(double value) {
    add(JsonKind::real).set_number(value);
}

void JsonTreeBuilder::string(std::string_view value) {
    const std::uint32_t at = store(value);
    JsonTree::Entry& entry = add(JsonKind::string);
    entry.word[0] = at;
    entry.word[1] = static_cast<std::uint32_t>(value.size());
}

void JsonTreeBuilder::key(std::string_view name) {
    pending_key_ = static_cast<std::uint32_t>(tree_.text_.size());
    for (std::size_t size = name.size();; size >>= 7) {
        const auto low = static_cast<unsigned char>(size & 0x7Fu);
        if (size < 0x80u) {
            tree_.text_.push_back(static_cast<char>(low));
            break;
        }
        tree_.text_.push_back(static_cast<char>(low | 0x80u));
    }
    store(name);
}

void JsonTreeBuilder::start_container(JsonKind kind) {
    add(kind);  // size and subtree start at 0
    open_.push_back(static_cast<std::uint32_t>(tree_.entries_.size() - 1));
}

void JsonTreeBuilder::end_container() {
    const std::uint32_t at = open_.back();
    open_.pop_back();
    JsonTree::Entry& container = tree_.entries_[at];
    container.word[1] = static_cast<std::uint32_t>(tree_.entries_.size() - at - 1);  // subtree
    if (!options_.unique_keys && tree_.kinds_[at] == JsonKind::object && container.word[0] > 1)
        merge_repeated_keys(at);
}

// A repeated key keeps its first position and takes its last value, as the
// general JSON value does. The object is the last subtree written, so its
// members can be rewritten in place.
void JsonTreeBuilder::merge_repeated_keys(std::uint32_t object_at) {
    const JsonTree::Value object(&tree_, object_at);
    scratch_.clear();
    object.for_each_child([&](const JsonTree::Value& member) {
        scratch_.push_back(Member{member.key(), member.at_});
        return true;
    });
    std::sort(scratch_.begin(), scratch_.end(), [](const Member& a, const Member& b) {
        return a.key != b.key ? a.key < b.key : a.at < b.at;
    });
    const auto repeated =
        std::adjacent_find(scratch_.begin(), scratch_.end(),
                           [](const Member& a, const Member& b) { return a.key == b.key; });
    if (repeated == scratch_.end()) return;

    // (first position, last value) per key, in first-position order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;
    for (std::size_t i = 0; i < scratch_.size();) {
        std::size_t j = i;
        while (j + 1 < scratch_.size() && scratch_[j + 1].key == scratch_[i].key)
            ++j;
        kept.emplace_back(scratch_[i].at, scratch_[j].at);
        i = j + 1;
    }
    std::sort(kept.begin(), kept.end());

    std::vector<JsonTree::Entry> entries;
    std::vector<JsonKind> kinds;
    for (const auto& [first, last] : kept) {
        const std::uint32_t end = last + 1 + JsonTree::Value(&tree_, last).subtree();
        entries.insert(entries.end(), tree_.entries_.begin() + last, tree_.entries_.begin() + end);
        kinds.insert(kinds.end(), tree_.kinds_.begin() + last, tree_.kinds_.begin() + end);
    }
    tree_.entries_.resize(object_at + 1);
    tree_.kinds_.resize(object_at + 1);
    tree_.entries_.insert(tree_.entries_.end(), entries.begin(), entries.end());
    tree_.kinds_.insert(tree_.kinds_.end(), kinds.begin(), kinds.end());
    JsonTree::Entry& container = tree_.entries_[object_at];
    container.word[0] = static_cast<std::uint32_t>(kept.size());
    container.word[1] = static_cast<std::uint32_t>(entries.size());
}

// The subtree is contiguous in document order, so one pass over its entries
// writes it; a stack of open containers places the commas and closers.
void append_compact_json(std::string& out, JsonTree::Value value) {
    struct Open {
        std::size_t remaining;
        bool object;
        bool first;
    };
    std::vector<Open> open;
    const std::uint32_t count = value.subtree() + 1;
    JsonTree::Value at = value;
    for (std::uint32_t i = 0; i < count; ++i, at = at.first_child()) {
        // first_child() is the next entry in document order.
        if (!open.empty()) {
            Open& top = open.back();
            if (!top.first) out.push_back(',');
            top.first = false;
            --top.remaining;
            if (top.object) {
                append_json_string(out, at.key());
                out.push_back(':');
            }
        }
        switch (at.kind()) {
            case JsonKind::null:
                out.append("null");
                break;
            case JsonKind::boolean:
                out.append(at.boolean() ? "true" : "false");
                break;
            case JsonKind::integer:
                fmt::format_to(std::back_inserter(out), "{}", at.integer());
                break;
            case JsonKind::unsigned_integer:
                fmt::format_to(std::back_inserter(out), "{}", at.unsigned_integer());
                break;
            case JsonKind::real:
                out.append(format_double(at.real()));
                break;
            case JsonKind::string:
                append_json_string(out, at.string());
                break;
            case JsonKind::array:
            case JsonKind::object:
                out.push_back(at.is_object() ? '{' : '[');
                open.push_back(Open{at.size(), at.is_object(), true});
                break;
        }
        while (!open.empty() && open.back().remaining == 0) {
            out.push_back(open.back().object ? '}' : ']');
            open.pop_back();
        }
    }
}

std::string compact_json(JsonTree::Value value) {
    std::string out;
    append_compact_json(out, value);
    return out;
}

}  // namespace quorvel::engine::text
