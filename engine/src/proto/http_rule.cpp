/*
 * Reads a method's HTTP bindings out of its options by reflection alone, without generated classes
 * for the rule types. method_bindings finds the extension in the method's pool, parses the options
 * again with that pool's types and passes the main and additional rules to read_rule. That takes
 * verb and path from read_pattern, shortens the path's variables and adds the optional body
 * fields. Since the rule's definition comes from the pool, field shapes are checked before they
 * are read, and an unusable rule is left out.
 */
#include "proto/http_rule.hpp"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <array>
#include <memory>

namespace quorvel::engine::proto {
namespace {

namespace pb = google::protobuf;

// Changes ASCII letters only, whatever the locale: "get" becomes "GET".
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The string field of that name, when the message's type has it as a
// singular string.
const pb::FieldDescriptor* string_field(const pb::Message& message, std::string_view name) {
    const auto* field = message.GetDescriptor()->FindFieldByName(std::string(name));
    // Reflection treats a read with the wrong type or label as a fatal error, so the shape is
    // tested before GetString is called.
    if (!field || field->is_repeated() || field->cpp_type() != pb::FieldDescriptor::CPPTYPE_STRING)
        return nullptr;
    return field;
}

// A missing field, one of another shape and an empty string all give none, so callers need not
// tell them apart.
std::optional<std::string> non_empty_string(const pb::Message& message, std::string_view name) {
    const auto* field = string_field(message, name);
    if (!field) return std::nullopt;
    std::string value = message.GetReflection()->GetString(message, field);
    if (value.empty()) return std::nullopt;
    return value;
}

// The verb is already in upper case; the path is still as the rule wrote it.
struct Pattern {
    std::string verb;
    std::string path;
};

std::optional<Pattern> read_pattern(const pb::Message& rule) {
    const pb::Reflection& reflection = *rule.GetReflection();
    for (const std::string_view name : {"get", "put", "post", "delete", "patch"}) {
        const auto* field = rule.GetDescriptor()->FindFieldByName(std::string(name));
        // A rule type lacking one of these five fields is not the expected definition, so the
        // whole rule is refused.
        if (!field) return std::nullopt;
        if (!field->is_repeated() && reflection.HasField(rule, field)) {
            if (field->cpp_type() != pb::FieldDescriptor::CPPTYPE_STRING) return std::nullopt;
            return Pattern{upper(name), reflection.GetString(rule, field)};
        }
    }
    // Reached only when none of the five fixed verbs is set. The custom pattern names its own
    // verb, so a kind of "head" gives "HEAD".
    const auto* custom = rule.GetDescriptor()->FindFieldByName("custom");
    if (!custom || custom->is_repeated() || !reflection.HasField(rule, custom)) return std::nullopt;
    if (custom->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) return std::nullopt;
    const pb::Message& pattern = reflection.GetMessage(rule, custom);
    const auto* kind = string_field(pattern, "kind");
    const auto* path = string_field(pattern, "path");
    if (!kind || !path) return std::nullopt;
    return Pattern{upper(pattern.GetReflection()->GetString(pattern, kind)),
                   pattern.GetReflection()->GetString(pattern, path)};
}

}  // namespace

std::string normalize_template(std::string_view path) {
    std::string out;
    for (std::size_t at = 0; at < path.size();) {
        const char c = path[at];
        if (c != '{') {
            out.push_back(c);
            ++at;
            continue;
        }
        const auto close = path.find('}', at);
        if (close == std::string_view::npos) {
            out.append(path.substr(at));
            break;
        }
        const auto inner = path.substr(at, close - at);
        out.append(inner.substr(0, inner.find('='))).push_back('}');
        at = close + 1;
    }
    return out;
}

std::optional<HttpBinding> read_rule(const pb::Message& rule) {
    auto pattern = read_pattern(rule);
    if (!pattern) return std::nullopt;
    return HttpBinding{std::move(pattern->verb), normalize_template(pattern->path),
                       non_empty_string(rule, "body"), non_empty_string(rule, "response_body")};
}

std::vector<HttpBinding> method_bindings(const pb::MethodDescriptor& method) {
    std::vector<HttpBinding> bindings;
    const pb::DescriptorPool& pool = *method.file()->pool();
    // Null when no file in the pool defines the extension, as for a source that never imports the
    // annotations; the method then has no bindings.
    const pb::FieldDescriptor* extension = pool.FindExtensionByName("google.api.http");
    if (!extension || extension->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE ||
        extension->is_repeated())
        return bindings;
    // The options were parsed as the compiled-in MethodOptions, which keeps
    // this pool's extensions as unknown fields; read them back through the
    // pool's own MethodOptions type, which knows them.
    const pb::Descriptor* options_type = extension->containing_type();
    // Declared before the options message because it owns the type data that message uses, and so
    // must be destroyed after it.
    pb::DynamicMessageFactory factory(&pool);
    const pb::Message* prototype = factory.GetPrototype(options_type);
    if (!prototype) return bindings;
    std::unique_ptr<pb::Message> options(prototype->New());
    if (!options->ParseFromString(method.options().SerializeAsString())) return bindings;
    const pb::Reflection& reflection = *options->GetReflection();
    if (!reflection.HasField(*options, extension)) return bindings;
    const pb::Message& rule = reflection.GetMessage(*options, extension, &factory);

    // An unusable main rule does not stop the additional ones from being read.
    if (auto main = read_rule(rule)) bindings.push_back(std::move(*main));
    const auto* additional = rule.GetDescriptor()->FindFieldByName("additional_bindings");
    if (additional && additional->is_repeated() &&
        additional->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
        const int count = rule.GetReflection()->FieldSize(rule, additional);
        for (int i = 0; i < count; ++i) {
            if (auto binding =
                    read_rule(rule.GetReflection()->GetRepeatedMessage(rule, additional, i)))
                bindings.push_back(std::move(*binding));
        }
    }
    return bindings;
}

}  // namespace quorvel::engine::proto
