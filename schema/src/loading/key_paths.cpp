// Collecting a tree's key paths and pruning the entries whose paths this
// build does not know, the two walks that decide what a newer file keeps.
#include <array>

#include "quorvel/schema/loading/loading.hpp"

namespace quorvel::schema {
namespace {

// Keys whose values are user data, whatever record they stand in.
bool is_free_form_key(std::string_view key) {
    static constexpr std::array<std::string_view, 7> kNames = {
        "args", "vars", "query", "config", "headers", "variables", "extraParams"};
    for (std::string_view n : kNames) {
        if (n == key) return true;
    }
    return false;
}

std::string join(std::string_view prefix, std::string_view key) {
    if (prefix.empty()) return std::string(key);
    std::string out(prefix);
    out += '.';
    out += key;
    return out;
}

// The walk below a kept entry: nothing under a free-form key; under
// `overlays`, each endpoint's value with `overlays` as its prefix.
template <class Value, class Visit>
void descend(Value& value, std::string_view key, const std::string& path, Visit&& visit) {
    if (is_free_form_key(key)) return;
    if (key == "overlays") {
        if (value.is(YamlValue::Kind::mapping)) {
            for (auto& e : value.entries())
                visit(e.value, path);
        }
        return;
    }
    visit(value, path);
}

}  // namespace

void collect_key_paths(const YamlValue& value, std::string_view prefix, KeyPathSet& out) {
    if (value.is(YamlValue::Kind::sequence)) {
        for (const YamlValue& item : value.items())
            collect_key_paths(item, prefix, out);
        return;
    }
    if (!value.is(YamlValue::Kind::mapping)) return;
    for (const YamlEntry& e : value.entries()) {
        const YamlValue& key = e.key.untagged();
        if (!key.is(YamlValue::Kind::text)) continue;
        std::string path = join(prefix, key.str());
        out.insert(path);
        descend(e.value, key.str(), path,
                [&](const YamlValue& v, const std::string& p) { collect_key_paths(v, p, out); });
    }
}

void prune_unknown_keys(YamlValue& value, std::string_view prefix, const KeyPathSet& known,
                        KeyPathSet& removed) {
    if (value.is(YamlValue::Kind::sequence)) {
        for (YamlValue& item : value.items())
            prune_unknown_keys(item, prefix, known, removed);
        return;
    }
    if (!value.is(YamlValue::Kind::mapping)) return;
    std::vector<YamlEntry> kept;
    kept.reserve(value.entries().size());
    for (YamlEntry& e : value.entries()) {
        const YamlValue& key = e.key.untagged();
        if (!key.is(YamlValue::Kind::text)) {
            removed.insert(join(prefix, "<non-string key>"));
            continue;
        }
        std::string path = join(prefix, key.str());
        if (!known.contains(path)) {
            removed.insert(std::move(path));
            continue;
        }
        std::string key_text = key.str();
        descend(e.value, key_text, path, [&](YamlValue& v, const std::string& p) {
            prune_unknown_keys(v, p, known, removed);
        });
        kept.push_back(std::move(e));
    }
    value.entries() = std::move(kept);
}

}  // namespace quorvel::schema
