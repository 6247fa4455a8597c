// A description's operations in document order, each reduced to a request
// ready to send and the declared shapes of its parameters, body and
// responses.

#include "quorvel/engine/spec/spec_resolution.hpp"

#include <array>
#include <utility>

#include "json_access.hpp"
#include "operation_keys.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::spec {
namespace {

using schema::HttpMethod;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on after the inserted text, which lets "{" become "{{" without matching its
    // own output for ever. `from` must not be empty, as an empty text is found at every position.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string upper(std::string_view text) {
    // Changes ASCII letters only, so the result does not depend on the locale.
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The chosen media type of a `content` object: "application/json" when
// present, else the first; none for a missing or empty object.
const Json::object_t::value_type* chosen_media(const Json& holder) {
    // The result points into the document, giving callers the media type's name and its value
    // together. The preferred name must match exactly; with a parameter after it, the entry is
    // chosen only if it comes first.
    const Json::object_t* content = object_member(holder, "content");
    if (!content || content->empty()) return nullptr;
    for (const auto& entry : *content) {
        if (entry.first == "application/json") return &entry;
    }
    return &content->front();
}

std::optional<Json> media_example(const LocalRefs& refs, const Json& media) {
    if (const Json* example = member(media, "example")) return *example;
    // Only the first named example is looked at. If it has no `value`, the search moves on to the
    // schema.
    if (const Json::object_t* examples = object_member(media, "examples");
        examples && !examples->empty()) {
        if (const Json* value = member(examples->front().second, "value")) return *value;
    }
    if (const Json* schema = member(media, "schema")) {
        // Each example starts with an empty stack and depth 0, so references opened for an earlier
        // one do not block this one.
        RefStack stack;
        return example_value(refs, *schema, 0, stack);
    }
    return std::nullopt;
}

std::string example_text(const Json& example) {
    // A string example is taken as raw text; printing it as JSON would add quotes and escapes to
    // the body.
    if (example.is_string()) return example.get<std::string>();
    return text::pretty_json(example);
}

std::vector<FieldDoc> media_fields(const LocalRefs& refs, const Json& media) {
    const Json* schema = member(media, "schema");
    if (!schema) return {};
    RefStack stack;
    return schema_fields(refs, *schema, 0, stack);
}

std::vector<schema::BodyPart> multipart_parts(const LocalRefs& refs, const Json& media) {
    const Json* schema = member(media, "schema");
    if (!schema) return {};
    // Follows a single reference to reach the properties. An unresolved one leaves `schema` null,
    // which the next line turns into an empty list of parts.
    if (const std::string* ref = string_member(*schema, "$ref")) schema = refs.find(*ref);
    const Json::object_t* properties = schema ? object_member(*schema, "properties") : nullptr;
    if (!properties) return {};
    std::vector<schema::BodyPart> parts;
    for (const auto& [name, property] : *properties) {
        const std::string* format = string_member(property, "format");
        // Either sign marks a file part. It gets a name but no value, since no example text could
        // stand for the file.
        if ((format && *format == "binary") || member(property, "contentEncoding")) {
            parts.push_back({.name = name, .kind = schema::BodyPartKind::file});
            continue;
        }
        RefStack stack;
        // A form part is text, so a string goes in without quotes and other values as compact
        // JSON: an integer property without an example of its own gives "0".
        const Json example = example_value(refs, property, 0, stack);
        parts.push_back({.name = name,
                         .value = example.is_string() ? example.get<std::string>()
                                                      : text::compact_json(example)});
    }
    return parts;
}

// The body to send and its documentation, made together: request_body fills both or neither.
struct BodyResult {
    std::optional<schema::Body> body;
    std::optional<RequestBodyDoc> doc;
};

BodyResult request_body(const LocalRefs& refs, const Json& operation) {
    const Json* body = member(operation, "requestBody");
    if (!body) return {};
    const auto* media = chosen_media(*body);
    // Without a media type there is nothing to send or describe, so the endpoint gets no body at
    // all, even if `requestBody` has a description.
    if (!media) return {};
    const auto& [media_type, media_value] = *media;
    schema::Body out{.content_type = media_type};
    if (media_type == "multipart/form-data") {
        out.kind = schema::BodyKind::multipart;
        // A multipart body carries its data in `parts`, so the example rules below are skipped for
        // it.
        out.parts = multipart_parts(refs, media_value);
    } else if (auto example = media_example(refs, media_value)) {
        out.content = example_text(*example);
    } else if (media_type.find("json") != std::string::npos) {
        // Reached when a JSON type has neither an example nor a schema; an empty object keeps the
        // body valid JSON. Other types are left without content.
        out.content = "{}";
    }
    return {std::move(out), RequestBodyDoc{.content_type = media_type,
                                           .fields = media_fields(refs, media_value),
                                           .description = text_member(*body, "description"),
                                           .required = flag_member(*body, "required")}};
}

std::vector<ResponseDoc> responses(const LocalRefs& refs, const Json& operation) {
    std::vector<ResponseDoc> out;
    const Json::object_t* all = object_member(operation, "responses");
    if (!all) return out;
    for (const auto& [status, response] : *all) {
        ResponseDoc doc{.status = status, .description = text_member(response, "description")};
        if (const auto* media = chosen_media(response)) {
            const auto& [media_type, media_value] = *media;
            doc.content_type = media_type;
            doc.fields = media_fields(refs, media_value);
            // Fields are listed for whatever media type was chosen, but an example only when its
            // name contains "json", which also covers types such as "application/problem+json".
            if (media_type.find("json") != std::string::npos) {
                if (auto example = media_example(refs, media_value))
                    doc.example = example_text(*example);
            }
        }
        out.push_back(std::move(doc));
    }
    return out;
}

// Runs twice per endpoint, for the path item and for the operation, and adds to what is already
// there. Header and query entries also go into the request with empty values; path and other
// parameters are only documented.
void add_parameters(const LocalRefs& refs, const Json& holder, EndpointDoc& endpoint) {
    const Json::array_t* list = array_member(holder, "parameters");
    if (!list) return;
    for (const Json& listed : *list) {
        const Json* entry = &listed;
        // A referenced parameter is replaced by its target before anything is read; an unresolved
        // one is skipped.
        if (const std::string* ref = string_member(listed, "$ref")) entry = refs.find(*ref);
        if (!entry) continue;
        const std::string* name = string_member(*entry, "name");
        const std::string* in = string_member(*entry, "in");
        // A parameter without a name or a place cannot be put anywhere in the request, so it is
        // left out.
        if (!name || !in) continue;
        if (*in == "header") endpoint.request.headers.emplace(*name, "");
        if (*in == "query") endpoint.request.query.emplace(*name, "");
        std::optional<std::string> type;
        if (const Json* schema = member(*entry, "schema")) {
            // A `type` that is not a single string leaves the parameter without a type text.
            if (const std::string* t = string_member(*schema, "type")) type = *t;
        }
        // A path parameter counts as required whatever its flag says, because the URL is
        // incomplete without it.
        endpoint.params.push_back({.name = *name,
                                   .location = *in,
                                   .type = std::move(type),
                                   .description = text_member(*entry, "description"),
                                   .required = *in == "path" || flag_member(*entry, "required")});
    }
}

EndpointDoc endpoint_of(const LocalRefs& refs, const std::string& path, const Json& path_item,
                        std::string_view key, HttpMethod method, const Json& operation,
                        const std::string& path_base) {
    EndpointDoc endpoint;
    // The operation's own servers win over `path_base`, which the caller has already settled from
    // the path item, the root or the placeholder.
    std::string url = servers_base_url(operation).value_or(path_base);
    std::string template_text = path;
    // Single braces become the doubled form that "{{baseUrl}}" uses as well, so "/pets/{id}" gives
    // "/pets/{{id}}". Only the path is rewritten: doubling the joined URL would spoil a base that
    // already has double braces.
    replace_all(template_text, "{", "{{");
    replace_all(template_text, "}", "}}");
    endpoint.request.url = url + template_text;
    endpoint.request.method = method;
    if (const std::string* id = string_member(operation, "operationId")) {
        endpoint.request.name = *id;
    } else if (const std::string* summary = string_member(operation, "summary")) {
        endpoint.request.name = *summary;
    } else {
        // With neither an id nor a summary, the name is built from method and path: the key "get"
        // and the path "/pets" give "GET /pets".
        endpoint.request.name = upper(key) + " " + path;
    }
    endpoint.path = path;
    // The path item goes first, so shared parameters are listed ahead of the operation's own.
    add_parameters(refs, path_item, endpoint);
    add_parameters(refs, operation, endpoint);
    BodyResult body = request_body(refs, operation);
    endpoint.request.body = std::move(body.body);
    endpoint.request_body = std::move(body.doc);
    endpoint.responses = responses(refs, operation);
    // Only the first tag is used; if it is not a string the endpoint has no tag, even when later
    // ones are.
    if (const Json::array_t* tags = array_member(operation, "tags"); tags && !tags->empty()) {
        if (tags->front().is_string()) endpoint.tag = tags->front().get<std::string>();
    }
    endpoint.summary = text_member(operation, "summary");
    endpoint.description = text_member(operation, "description");
    endpoint.deprecated = flag_member(operation, "deprecated");
    // The operation's own `x-internal: true` wins; anything else there falls
    // back to the path item's flag.
    endpoint.internal =
        flag_member(operation, "x-internal") || flag_member(path_item, "x-internal");
    return endpoint;
}

// Unlike servers_base_url, this keeps each server that has a URL text, relative ones too, as the
// list is for display and not for building requests.
std::vector<ServerDoc> servers_of(const Json& root) {
    std::vector<ServerDoc> out;
    const Json::array_t* servers = array_member(root, "servers");
    if (!servers) return out;
    for (const Json& server : *servers) {
        auto url = server_url(server);
        if (!url) continue;
        ServerDoc doc{.url = std::move(*url), .description = text_member(server, "description")};
        if (const Json::object_t* variables = object_member(server, "variables")) {
            // The URL above already has the defaults filled in; they are listed by name as well,
            // so the reader can tell what was variable.
            for (const auto& [name, variable] : *variables) {
                if (const std::string* fallback = string_member(variable, "default"))
                    doc.variables.emplace(name, *fallback);
            }
        }
        out.push_back(std::move(doc));
    }
    return out;
}

std::vector<TagDoc> tags_of(const Json& root) {
    std::vector<TagDoc> out;
    const Json::array_t* tags = array_member(root, "tags");
    if (!tags) return out;
    for (const Json& tag : *tags) {
        // An entry without a string `name` is skipped, as nothing could refer to it.
        if (const std::string* name = string_member(tag, "name"))
            out.push_back({.name = *name, .description = text_member(tag, "description")});
    }
    return out;
}

}  // namespace

// Fills each "{name}" with its variable's default: "/{env}/v1" with the default "eu" for `env`
// gives "/eu/v1". A variable without a string default leaves its placeholder in the text.
std::optional<std::string> server_url(const Json& server) {
    const std::string* url = string_member(server, "url");
    if (!url) return std::nullopt;
    std::string out = *url;
    if (const Json::object_t* variables = object_member(server, "variables")) {
        // Sorting makes the result independent of the order in the document. That matters when a
        // default contains a placeholder: with `a` as "{b}" and `b` as "x", "{a}" becomes "{b}"
        // and then "x", since `a` is replaced first.
        std::map<std::string_view, std::string_view> defaults;  // byte order of names
        for (const auto& [name, variable] : *variables) {
            if (const std::string* fallback = string_member(variable, "default"))
                defaults.emplace(name, *fallback);
        }
        for (const auto& [name, fallback] : defaults)
            replace_all(out, "{" + std::string(name) + "}", fallback);
    }
    return out;
}

std::optional<std::string> servers_base_url(const Json& holder) {
    const Json::array_t* servers = array_member(holder, "servers");
    if (!servers) return std::nullopt;
    for (const Json& server : *servers) {
        auto url = server_url(server);
        // The test comes after the defaults are filled in, so a scheme supplied by a variable
        // counts. Relative servers are passed over because a request needs a full URL.
        if (!url || !is_url(*url)) continue;
        // Paths are appended directly and normally start with "/", so a trailing slash left here
        // would double it.
        while (url->ends_with('/'))
            url->pop_back();
        return url;
    }
    return std::nullopt;
}

// A missing `paths` object is the one failure reported here. Malformed items or operations are
// skipped or give less detail, so one bad entry does not lose the rest.
std::expected<SpecDocument, EngineError> resolve_spec_document(const Json& root) {
    const Json::object_t* paths = object_member(root, "paths");
    if (!paths)
        return std::unexpected(EngineError::spec_resolution("document has no `paths` object"));
    const LocalRefs refs(root);
    // With no usable server at the root, the base stays a placeholder, to be filled in later. The
    // nearest level wins: operation, then path item, then root.
    const std::string base = servers_base_url(root).value_or("{{baseUrl}}");
    SpecDocument out;
    // Counted first: a growing list would copy every endpoint made so far.
    std::size_t operations = 0;
    // Uses the same operation table and member test as the loop below. The count only sets the
    // capacity, so a difference between the two would cost memory or a regrowth, not correctness.
    for (const auto& [path, item] : *paths) {
        for (const auto& [key, method] : kOperations)
            operations += member(item, key) != nullptr ? 1 : 0;
    }
    out.endpoints.reserve(operations);
    for (const auto& [path, item] : *paths) {
        if (!item.is_object()) continue;
        const std::string path_base = servers_base_url(item).value_or(base);
        // Paths keep the document's order, but within one path the endpoints follow the order of
        // kOperations, not the order in which the methods were written.
        for (const auto& [key, method] : kOperations) {
            if (const Json* operation = member(item, key))
                out.endpoints.push_back(
                    endpoint_of(refs, path, item, key, method, *operation, path_base));
        }
    }
    out.servers = servers_of(root);
    out.tags = tags_of(root);
    return out;
}

}  // namespace quorvel::engine::spec
