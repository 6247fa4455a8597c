/*
 * Turns a request and its response into the compact JSON texts a script reads, and picks the pre
 * and post scripts that apply to a request. The script picker hands out views into the request and
 * the settings layers, so both must outlive the result. The JSON builders return text of their own
 * and change nothing they are given.
 */
#include <nlohmann/json.hpp>

#include "quorvel/engine/script/script_hooks.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::script {

namespace {

// A script of nothing but white space counts as no script; any other is returned untrimmed.
std::optional<std::string_view> counted(const std::optional<std::string>& script) {
    if (!script || text::trim(*script).empty()) return std::nullopt;
    return std::string_view(*script);
}

template <class E>
std::string_view name_of(E value) {
    // The enumerator's number is the index, so the canonical table must follow the enum's
    // numbering.
    return schema::EnumTraits<E>::canonical[static_cast<std::size_t>(value)];
}

nlohmann::ordered_json object_of(const std::map<std::string, std::string>& map) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [name, value] : map)
        object[name] = value;
    return object;
}

}  // namespace

std::pair<std::optional<std::string_view>, std::optional<std::string_view>> effective_scripts(
    const schema::Request& request, const SettingsLayerRefs& layers) {
    // The request's own member wins as soon as it is set, even when blank: a request with pre set
    // to spaces runs no pre script, and the collection's is not consulted. Each member is picked
    // separately, so pre may come from the request and post from the collection.
    auto pick = [&](auto member) -> std::optional<std::string_view> {
        if (request.scripts && (*request.scripts).*member)
            return counted((*request.scripts).*member);
        if (layers.collection_scripts && (*layers.collection_scripts).*member) {
            return counted((*layers.collection_scripts).*member);
        }
        return std::nullopt;
    };
    return {pick(&schema::RequestScripts::pre), pick(&schema::RequestScripts::post)};
}

std::string request_json(const schema::Request& request) {
    nlohmann::ordered_json view = nlohmann::ordered_json::object();
    view["name"] = request.name;
    view["protocol"] = name_of(request.protocol);
    view["method"] = name_of(request.method);
    view["url"] = request.url;
    view["query"] = object_of(request.query);
    view["headers"] = object_of(request.headers);
    view["body"] = request.body ? request.body->content : std::string();
    view["contentType"] = request.body ? request.body->content_type : std::string();
    return text::compact_json(view);
}

std::string response_json(const EngineResponse& response) {
    std::string out = "{\"status\":";
    out += std::to_string(response.status);
    out += ",\"headers\":";
    text::append_compact_json(out, object_of(response.headers));
    out += ",\"body\":";
    text::append_json_string(out, response.body);
    // 128-bit milliseconds: written digit by digit, no integer type of the
    // JSON library holds them.
    out += ",\"durationMs\":";
    std::string digits;
    Millis128 ms = response.duration_ms;
    // The last digit comes first, so 120 is gathered as "021" and appended reversed. Testing after
    // the step makes 0 give "0" instead of an empty, invalid JSON value.
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(ms % 10)));
        ms /= 10;
    } while (ms != 0);
    out.append(digits.rbegin(), digits.rend());
    out += "}";
    return out;
}

}  // namespace quorvel::engine::script
