/*
 * Translates between enumerators and their text in workspace files, using constant tables built at
 * compile time. When reading, read_value passes EnumTraits<E>::table to the source's read_enum,
 * receives an ordinal and casts it to the enumeration. When writing or displaying, name_of and
 * display_name_of use the enumerator's value as an index into canonical. Both directions depend on
 * canonical listing its names in the order the enumerators are declared. ChainNodeKind is the one
 * enumeration with an additional accepted name, so it alone keeps a separate name list with
 * hand-written ordinals.
 */
#pragma once
// The closed vocabularies of the workspace file formats. Each enumeration
// keeps its declared order (the ordinal is never written to a file); its
// accepted names are matched byte for byte. EnumTraits<E> is the one
// description every reader and writer uses.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::schema {

// No enumerator in these lists is given an explicit value, so the values run from 0 without gaps
// and can index an array. Inserting or moving an enumerator shifts the ones after it, and the
// canonical array must change in the same way. The one-byte underlying type matches the ordinals
// that read_enum fills in.
enum class Protocol : std::uint8_t { http, grpc, graphql, websocket, langgraph, mcp };
enum class HttpMethod : std::uint8_t { GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS };
enum class AssertSource : std::uint8_t { status, body, header, var, duration, size, cookie };
enum class AssertOp : std::uint8_t {
    eq,
    ne,
    contains,
    notContains,
    startsWith,
    endsWith,
    gt,
    gte,
    lt,
    lte,
    between,
    exists,
    isEmpty,
    length,
    in,
    notIn,
    matches,
    schema
};
// The shared names do not share values with BodyPartKind: file is 2 here and 1 there. Convert
// between the two by case, not by cast.
enum class BodyKind : std::uint8_t { text, multipart, file };
enum class BodyPartKind : std::uint8_t { text, file };
enum class GrpcDescriptorSource : std::uint8_t { proto, descriptorSet, reflection };
enum class StreamMode : std::uint8_t { stream, buffered };
enum class ChainNodeKind : std::uint8_t {
    request,
    input,
    environment,
    math,
    transform,
    generator,
    set,
    aggregate,
    script,
    // The trailing underscore avoids the standard assert macro; the file name is plain "assert".
    assert_,
    condition,
    router,
    loop,
    merge,
    split,
    delay
};
// continue is a C++ keyword, hence the underscore; the table spells the name without it.
enum class NodeErrorPolicy : std::uint8_t { abort, continue_ };
enum class ChainRegion : std::uint8_t { main, teardown };
// Ordered differently from AssertSource, where status is 0, body 1 and header 2; here body is 0,
// header 1 and status 2.
enum class ExtractSource : std::uint8_t { body, header, status };
enum class UtilityFn : std::uint8_t { uuid, randomInt, randomString, timestamp, sequence, list };
enum class AuthProviderKind : std::uint8_t { script, integration, request, oauth2, awsSigV4 };
enum class AuthIntegration : std::uint8_t { keycloak, clerk, auth0, firebase, supabase };
enum class OAuthGrant : std::uint8_t {
    authorizationCode,
    clientCredentials,
    deviceCode,
    refreshToken
};
// Position decides what a value-initialised variable holds: here it is basic, since none is last,
// while in GrpcCompression it is none.
enum class OAuthClientAuth : std::uint8_t { basic, post, none };
enum class InjectTarget : std::uint8_t { header, query, cookie, body, variable };
enum class InlineAuthScheme : std::uint8_t { bearer, basic, apiKey };
enum class SpecSourceKind : std::uint8_t { openapi, grpcReflection, graphql, mcp };
// auto is a keyword, so the enumerator is auto_ while files say "auto".
enum class HttpVersion : std::uint8_t { auto_, http1, http2 };
enum class GrpcCompression : std::uint8_t { none, gzip, zstd };
// Overlaps with SpecSourceKind but numbers differ: graphql is 3 here and 2 there, and
// grpcReflection is 2 here and 1 there.
enum class ApiProviderKind : std::uint8_t { openapi, grpc, grpcReflection, graphql };
enum class EndpointGroupBy : std::uint8_t { tag, path, method, none };
enum class RouteMatcherKind : std::uint8_t { kong, nginx, envoy };

// What loading warnings are about; lives only in memory, never in a file.
enum class LoadWarningKind : std::uint8_t { NewerVersion, UnknownFieldsIgnored, Migrated };

// An enumeration's accepted names in list order (an alias right after the
// name it stands for) and the ordinal each name gives.
struct EnumTable {
    // The spans own nothing. They point at static constexpr arrays in the traits, so a table can
    // be copied freely, but one built over local arrays would dangle once they are gone.
    std::span<const std::string_view> names;
    // Parallel to names: entry i is the ordinal for names[i], so both spans need the same length.
    std::span<const std::uint8_t> ordinals;
    // One name per enumerator and no aliases, so it can be shorter than names. An ordinal taken
    // from ordinals must be a valid index here.
    std::span<const std::string_view> canonical;  // by ordinal
};

// Declared but not defined, so using an enumeration without a specialisation fails to compile
// instead of finding an empty table.
template <class E>
struct EnumTraits;  // specialised for every enumeration below

// Holds once a specialisation with a table is visible. read_value relies on it to choose read_enum
// for a member; an enumeration without traits, such as LoadWarningKind, falls through to the
// static_assert there.
template <class E>
concept FileEnum = requires {
    EnumTraits<E>::table;
};

namespace detail {
// Gives 0, 1, 2 and so on up to N - 1, for tables in which a name's position is already its
// ordinal. N must not exceed 256, because the cast to one byte would turn index 256 back into 0.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> identity_ordinals() {
    std::array<std::uint8_t, N> a{};
    for (std::size_t i = 0; i < N; ++i)
        a[i] = static_cast<std::uint8_t>(i);
    return a;
}
}  // namespace detail

// The pattern for enumerations without aliases. To add an enumerator, put its name at the same
// position in canonical and raise the count in all three places.
template <>
struct EnumTraits<Protocol> {
    // The count is written by hand. Too many names do not compile, but too few do: a size of 7
    // with six names leaves an empty view at index 6.
    static constexpr std::array<std::string_view, 6> canonical{"http",      "grpc",      "graphql",
                                                               "websocket", "langgraph", "mcp"};
    static constexpr std::array<std::uint8_t, 6> ordinals = detail::identity_ordinals<6>();
    // canonical serves as both the accepted names and the names by ordinal, since nothing has a
    // second spelling. For example, "graphql" is at position 2, ordinals[2] is 2, and canonical[2]
    // gives "graphql" back.
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<HttpMethod> {
    // These are upper case, so "get" is not among the accepted names, and display_name_of returns
    // them unchanged.
    static constexpr std::array<std::string_view, 7> canonical{"GET",   "HEAD",   "POST",   "PUT",
                                                               "PATCH", "DELETE", "OPTIONS"};
    static constexpr std::array<std::uint8_t, 7> ordinals = detail::identity_ordinals<7>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<AssertSource> {
    static constexpr std::array<std::string_view, 7> canonical{"status",   "body", "header", "var",
                                                               "duration", "size", "cookie"};
    static constexpr std::array<std::uint8_t, 7> ordinals = detail::identity_ordinals<7>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<AssertOp> {
    // With 18 entries this is the longest list, and a swapped pair would still compile while
    // giving one operator the other's name. Check by position: gt is 6, between is 10 and schema
    // is 17.
    static constexpr std::array<std::string_view, 18> canonical{
        "eq",      "ne",     "contains", "notContains", "startsWith", "endsWith",
        "gt",      "gte",    "lt",       "lte",         "between",    "exists",
        "isEmpty", "length", "in",       "notIn",       "matches",    "schema"};
    static constexpr std::array<std::uint8_t, 18> ordinals = detail::identity_ordinals<18>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<BodyKind> {
    static constexpr std::array<std::string_view, 3> canonical{"text", "multipart", "file"};
    static constexpr std::array<std::uint8_t, 3> ordinals = detail::identity_ordinals<3>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<BodyPartKind> {
    static constexpr std::array<std::string_view, 2> canonical{"text", "file"};
    static constexpr std::array<std::uint8_t, 2> ordinals = detail::identity_ordinals<2>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<GrpcDescriptorSource> {
    static constexpr std::array<std::string_view, 3> canonical{"proto", "descriptorSet",
                                                               "reflection"};
    static constexpr std::array<std::uint8_t, 3> ordinals = detail::identity_ordinals<3>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<StreamMode> {
    static constexpr std::array<std::string_view, 2> canonical{"stream", "buffered"};
    static constexpr std::array<std::uint8_t, 2> ordinals = detail::identity_ordinals<2>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<ChainNodeKind> {
    // What name_of returns, one entry for each of the 16 kinds. "utility" is absent, so a value
    // read under that name is written back as "generator".
    static constexpr std::array<std::string_view, 16> canonical{
        "request", "input",     "environment", "math",   "transform", "generator",
        "set",     "aggregate", "script",      "assert", "condition", "router",
        "loop",    "merge",     "split",       "delay"};
    // The accepted spellings, one more than there are kinds. From "set" onwards each name sits one
    // place later than in canonical, so a position here is not an ordinal.
    static constexpr std::array<std::string_view, 17> names{
        "request", "input", "environment", "math",   "transform", "generator",
        "utility", "set",   "aggregate",   "script", "assert",    "condition",
        "router",  "loop",  "merge",       "split",  "delay"};
    // The repeated 5 sends both "generator" (index 5) and "utility" (index 6) to the generator
    // kind. After it each ordinal is its index minus one: "set" at index 7 gives 6, and "delay" at
    // index 16 gives 15. A further alias needs its own repeated ordinal at the matching index.
    static constexpr std::array<std::uint8_t, 17> ordinals{0, 1, 2,  3,  4,  5,  5,  6, 7,
                                                           8, 9, 10, 11, 12, 13, 14, 15};
    // The first and last arguments have the same type, so swapping them would compile.
    // canonical[6] would then be "utility" instead of "set", and later names would be off by one.
    static constexpr EnumTable table{names, ordinals, canonical};
};
template <>
struct EnumTraits<NodeErrorPolicy> {
    static constexpr std::array<std::string_view, 2> canonical{"abort", "continue"};
    static constexpr std::array<std::uint8_t, 2> ordinals = detail::identity_ordinals<2>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<ChainRegion> {
    static constexpr std::array<std::string_view, 2> canonical{"main", "teardown"};
    static constexpr std::array<std::uint8_t, 2> ordinals = detail::identity_ordinals<2>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<ExtractSource> {
    static constexpr std::array<std::string_view, 3> canonical{"body", "header", "status"};
    static constexpr std::array<std::uint8_t, 3> ordinals = detail::identity_ordinals<3>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<UtilityFn> {
    static constexpr std::array<std::string_view, 6> canonical{
        "uuid", "randomInt", "randomString", "timestamp", "sequence", "list"};
    static constexpr std::array<std::uint8_t, 6> ordinals = detail::identity_ordinals<6>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<AuthProviderKind> {
    static constexpr std::array<std::string_view, 5> canonical{"script", "integration", "request",
                                                               "oauth2", "awsSigV4"};
    static constexpr std::array<std::uint8_t, 5> ordinals = detail::identity_ordinals<5>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<AuthIntegration> {
    static constexpr std::array<std::string_view, 5> canonical{"keycloak", "clerk", "auth0",
                                                               "firebase", "supabase"};
    static constexpr std::array<std::uint8_t, 5> ordinals = detail::identity_ordinals<5>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<OAuthGrant> {
    static constexpr std::array<std::string_view, 4> canonical{
        "authorizationCode", "clientCredentials", "deviceCode", "refreshToken"};
    static constexpr std::array<std::uint8_t, 4> ordinals = detail::identity_ordinals<4>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<OAuthClientAuth> {
    static constexpr std::array<std::string_view, 3> canonical{"basic", "post", "none"};
    static constexpr std::array<std::uint8_t, 3> ordinals = detail::identity_ordinals<3>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<InjectTarget> {
    static constexpr std::array<std::string_view, 5> canonical{"header", "query", "cookie", "body",
                                                               "variable"};
    static constexpr std::array<std::uint8_t, 5> ordinals = detail::identity_ordinals<5>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<InlineAuthScheme> {
    static constexpr std::array<std::string_view, 3> canonical{"bearer", "basic", "apiKey"};
    static constexpr std::array<std::uint8_t, 3> ordinals = detail::identity_ordinals<3>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<SpecSourceKind> {
    // Follows SpecSourceKind's own order, not that of ApiProviderKind, although three names are
    // common to both.
    static constexpr std::array<std::string_view, 4> canonical{"openapi", "grpcReflection",
                                                               "graphql", "mcp"};
    static constexpr std::array<std::uint8_t, 4> ordinals = detail::identity_ordinals<4>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<HttpVersion> {
    static constexpr std::array<std::string_view, 3> canonical{"auto", "http1", "http2"};
    static constexpr std::array<std::uint8_t, 3> ordinals = detail::identity_ordinals<3>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<GrpcCompression> {
    static constexpr std::array<std::string_view, 3> canonical{"none", "gzip", "zstd"};
    static constexpr std::array<std::uint8_t, 3> ordinals = detail::identity_ordinals<3>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<ApiProviderKind> {
    static constexpr std::array<std::string_view, 4> canonical{"openapi", "grpc", "grpcReflection",
                                                               "graphql"};
    static constexpr std::array<std::uint8_t, 4> ordinals = detail::identity_ordinals<4>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<EndpointGroupBy> {
    static constexpr std::array<std::string_view, 4> canonical{"tag", "path", "method", "none"};
    static constexpr std::array<std::uint8_t, 4> ordinals = detail::identity_ordinals<4>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};
template <>
struct EnumTraits<RouteMatcherKind> {
    static constexpr std::array<std::string_view, 3> canonical{"kong", "nginx", "envoy"};
    static constexpr std::array<std::uint8_t, 3> ordinals = detail::identity_ordinals<3>();
    static constexpr EnumTable table{canonical, ordinals, canonical};
};

// The canonical name of a value (the generator kind gives "generator").
template <FileEnum E>
constexpr std::string_view name_of(E value) {
    // The index is not checked, so value must be a declared enumerator; a number cast to E from
    // elsewhere needs a range check first.
    return EnumTraits<E>::canonical[static_cast<std::size_t>(value)];
}

namespace detail {
// Each canonical name with its first letter in upper case, kept in static
// storage so that display_name_of can hand out views.
template <FileEnum E>
inline constexpr auto kDisplayNames = [] {
    constexpr auto& names = EnumTraits<E>::canonical;
    // Computed in a constant expression because it becomes an array dimension below. For
    // ChainNodeKind it is 11, the length of "environment".
    constexpr std::size_t longest = [] {
        std::size_t n = 0;
        for (const auto name : EnumTraits<E>::canonical)
            n = name.size() > n ? name.size() : n;
        return n;
    }();
    // Every row has the width of the longest name and starts out filled with zeros. Shorter names
    // keep zeros at the end, while the longest fills its row and has no terminator.
    std::array<std::array<char, longest>, names.size()> out{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = 0; j < names[i].size(); ++j)
            out[i][j] = names[i][j];
        // The empty check comes first so that out[i][0] is not touched when there is no first
        // letter. The explicit range test works at compile time, where std::toupper cannot be
        // used, and leaves names such as "GET" alone.
        if (!names[i].empty() && out[i][0] >= 'a' && out[i][0] <= 'z')
            out[i][0] = static_cast<char>(out[i][0] - 'a' + 'A');
    }
    return out;
}();
}  // namespace detail

// How messages and listings show a value: its canonical name with the first
// letter in upper case ("Http", "GrpcReflection").
template <FileEnum E>
constexpr std::string_view display_name_of(E value) {
    const auto i = static_cast<std::size_t>(value);
    // The length comes from canonical because the row may carry padding: "request" takes 7 of the
    // 11 characters in its row. The view is not guaranteed to be zero-terminated, so pass it on
    // with its size. It stays valid for the whole run, since the rows are static.
    return {detail::kDisplayNames<E>[i].data(), EnumTraits<E>::canonical[i].size()};
}

// The name lookup: the ordinal named by `text`, or -1.
int find_variant(const EnumTable& table, std::string_view text);

// "unknown variant `{text}`, expected {list}", the list built from the
// table's names: "`a` or `b`" for two, "one of `a`, `b`, `c`" for more.
std::string unknown_variant_message(const EnumTable& table, std::string_view text);

// The "{list}" of an unknown-field or unknown-variant message.
std::string expected_list(std::span<const std::string_view> names);

// How a command-line message shows a provider kind: "Openapi", "Grpc",
// "GrpcReflection", "Graphql".
std::string_view display_name(ApiProviderKind kind);

}  // namespace quorvel::schema
