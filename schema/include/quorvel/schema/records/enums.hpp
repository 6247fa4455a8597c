/*
 * Compile-time tables are derived here from one set of switches, so that each enumeration's names
 * are written down once. The canonical_name overloads give the spelling of each value; count_of
 * probes them to find how many values exist, and canonical_names collects the results in an array
 * indexed by ordinal. EnumTraits then publishes an EnumTable of accepted names, ordinals and
 * canonical names, adding an alias where one is needed. Writing goes through name_of and the
 * canonical array, lookup through find_variant and the table, and messages through
 * display_name_of. All of this depends on ordinals that start at 0 and have no gaps.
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

// The one-byte underlying type matters beyond size: EnumTable stores ordinals as bytes, and
// count_of can cast any number from 0 to 255 to the enumeration with a defined result.
enum class Protocol : std::uint8_t { http, grpc, graphql, websocket, langgraph, mcp };
// The enumerators are in upper case like their names in files, and since matching is byte for
// byte, "get" does not name GET.
enum class HttpMethod : std::uint8_t { GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS };
enum class AssertSource : std::uint8_t { status, body, header, var, duration, size, cookie };
// The eighteen operators have ordinals 0 to 17. One may be inserted in the middle without harm to
// files, which hold names, but the switch needs the new name as well.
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
enum class BodyKind : std::uint8_t { text, multipart, file };
// Not a subset that can be cast to BodyKind: file is 1 here and 2 there, where multipart takes 1.
enum class BodyPartKind : std::uint8_t { text, file };
enum class GrpcDescriptorSource : std::uint8_t { proto, descriptorSet, reflection };
enum class StreamMode : std::uint8_t { stream, buffered };
// Values 0 to 15. The underscore in assert_ avoids the standard assert macro, and the name in
// files has no underscore.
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
    assert_,
    condition,
    router,
    loop,
    merge,
    split,
    delay
};
// The underscore in continue_ is there because continue is a keyword; files say "continue".
enum class NodeErrorPolicy : std::uint8_t { abort, continue_ };
enum class ChainRegion : std::uint8_t { main, teardown };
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
// The name none occurs in several enumerations with different ordinals, 2 here and 0 in
// GrpcCompression. Scoped enumerations keep them apart.
enum class OAuthClientAuth : std::uint8_t { basic, post, none };
enum class InjectTarget : std::uint8_t { header, query, cookie, body, variable };
enum class InlineAuthScheme : std::uint8_t { bearer, basic, apiKey };
// Shares names with ApiProviderKind but not ordinals: grpcReflection is 1 here and 2 there, and
// graphql is 2 here and 3 there. Converting between the two has to go by name or by a switch, not
// by a cast.
enum class SpecSourceKind : std::uint8_t { openapi, grpcReflection, graphql, mcp };
// Files say "auto"; the underscore is needed because auto is a keyword.
enum class HttpVersion : std::uint8_t { auto_, http1, http2 };
enum class GrpcCompression : std::uint8_t { none, gzip, zstd };
enum class ApiProviderKind : std::uint8_t { openapi, grpc, grpcReflection, graphql };
enum class EndpointGroupBy : std::uint8_t { tag, path, method, none };
enum class RouteMatcherKind : std::uint8_t { kong, nginx, envoy };

// What loading warnings are about; lives only in memory, never in a file.
enum class LoadWarningKind : std::uint8_t { NewerVersion, UnknownFieldsIgnored, Migrated };

// An enumeration's accepted names in list order (an alias right after the
// name it stands for) and the ordinal each name gives.
struct EnumTable {
    // Parallel to ordinals: names[i] stands for the value ordinals[i]. The spans own nothing, so
    // the arrays behind them must outlive the table; the traits below use static members for that.
    std::span<const std::string_view> names;
    std::span<const std::uint8_t> ordinals;
    // Has one entry a value, so it is shorter than names when there is an alias: ChainNodeKind has
    // 17 accepted names and 16 canonical ones.
    std::span<const std::string_view> canonical;  // by ordinal
};

// The primary template is declared but not defined, so an enumeration without a specialisation has
// no table. LoadWarningKind has none, which fits its being kept out of files.
template <class E>
struct EnumTraits;  // specialised for every enumeration below

// Satisfied when EnumTraits<E> is complete and has a table. It turns a call of name_of with an
// unsupported type into a plain constraint error at the call.
template <class E>
concept FileEnum = requires {
    EnumTraits<E>::table;
};

// The canonical name of each value, one exhaustive switch an enumeration:
// a new enumerator is a build failure until it has its name. An empty view
// marks a number past the last enumerator.
constexpr std::string_view canonical_name(Protocol value) {
    // There is no default label, because one would silence the compiler's warning about an
    // enumerator without a case.
    switch (value) {
        case Protocol::http:
            return "http";
        case Protocol::grpc:
            return "grpc";
        case Protocol::graphql:
            return "graphql";
        case Protocol::websocket:
            return "websocket";
        case Protocol::langgraph:
            return "langgraph";
        case Protocol::mcp:
            return "mcp";
    }
    // Reached only for a number that is no enumerator. count_of relies on this empty view as its
    // stop mark: Protocol ends at mcp, which is 5, so number 6 gives an empty view and the count
    // is 6.
    return {};
}
constexpr std::string_view canonical_name(HttpMethod value) {
    switch (value) {
        case HttpMethod::GET:
            return "GET";
        case HttpMethod::HEAD:
            return "HEAD";
        case HttpMethod::POST:
            return "POST";
        case HttpMethod::PUT:
            return "PUT";
        case HttpMethod::PATCH:
            return "PATCH";
        case HttpMethod::DELETE:
            return "DELETE";
        case HttpMethod::OPTIONS:
            return "OPTIONS";
    }
    // The same stop mark is needed in every overload; a non-empty fallback here would make
    // count_of run on to its limit of 256.
    return {};
}
constexpr std::string_view canonical_name(AssertSource value) {
    switch (value) {
        case AssertSource::status:
            return "status";
        case AssertSource::body:
            return "body";
        case AssertSource::header:
            return "header";
        case AssertSource::var:
            return "var";
        case AssertSource::duration:
            return "duration";
        case AssertSource::size:
            return "size";
        case AssertSource::cookie:
            return "cookie";
    }
    return {};
}
constexpr std::string_view canonical_name(AssertOp value) {
    switch (value) {
        case AssertOp::eq:
            return "eq";
        case AssertOp::ne:
            return "ne";
        case AssertOp::contains:
            return "contains";
        case AssertOp::notContains:
            return "notContains";
        case AssertOp::startsWith:
            return "startsWith";
        case AssertOp::endsWith:
            return "endsWith";
        case AssertOp::gt:
            return "gt";
        case AssertOp::gte:
            return "gte";
        case AssertOp::lt:
            return "lt";
        case AssertOp::lte:
            return "lte";
        case AssertOp::between:
            return "between";
        case AssertOp::exists:
            return "exists";
        case AssertOp::isEmpty:
            return "isEmpty";
        case AssertOp::length:
            return "length";
        case AssertOp::in:
            return "in";
        case AssertOp::notIn:
            return "notIn";
        case AssertOp::matches:
            return "matches";
        case AssertOp::schema:
            return "schema";
    }
    // For AssertOp the first unnamed number is 18, one past schema.
    return {};
}
constexpr std::string_view canonical_name(BodyKind value) {
    switch (value) {
        case BodyKind::text:
            return "text";
        case BodyKind::multipart:
            return "multipart";
        case BodyKind::file:
            return "file";
    }
    return {};
}
constexpr std::string_view canonical_name(BodyPartKind value) {
    switch (value) {
        case BodyPartKind::text:
            return "text";
        case BodyPartKind::file:
            return "file";
    }
    return {};
}
constexpr std::string_view canonical_name(GrpcDescriptorSource value) {
    switch (value) {
        case GrpcDescriptorSource::proto:
            return "proto";
        case GrpcDescriptorSource::descriptorSet:
            return "descriptorSet";
        case GrpcDescriptorSource::reflection:
            return "reflection";
    }
    return {};
}
constexpr std::string_view canonical_name(StreamMode value) {
    switch (value) {
        case StreamMode::stream:
            return "stream";
        case StreamMode::buffered:
            return "buffered";
    }
    return {};
}
constexpr std::string_view canonical_name(ChainNodeKind value) {
    switch (value) {
        case ChainNodeKind::request:
            return "request";
        case ChainNodeKind::input:
            return "input";
        case ChainNodeKind::environment:
            return "environment";
        case ChainNodeKind::math:
            return "math";
        case ChainNodeKind::transform:
            return "transform";
        // The canonical name is "generator"; the alias "utility" is not known to this switch and
        // is added only in EnumTraits<ChainNodeKind>.
        case ChainNodeKind::generator:
            return "generator";
        case ChainNodeKind::set:
            return "set";
        case ChainNodeKind::aggregate:
            return "aggregate";
        case ChainNodeKind::script:
            return "script";
        // Drops the underscore of the enumerator, which exists only for C++.
        case ChainNodeKind::assert_:
            return "assert";
        case ChainNodeKind::condition:
            return "condition";
        case ChainNodeKind::router:
            return "router";
        case ChainNodeKind::loop:
            return "loop";
        case ChainNodeKind::merge:
            return "merge";
        case ChainNodeKind::split:
            return "split";
        case ChainNodeKind::delay:
            return "delay";
    }
    return {};
}
constexpr std::string_view canonical_name(NodeErrorPolicy value) {
    switch (value) {
        case NodeErrorPolicy::abort:
            return "abort";
        // The returned name is the file spelling, so it leaves out the underscore that the keyword
        // forced.
        case NodeErrorPolicy::continue_:
            return "continue";
    }
    return {};
}
constexpr std::string_view canonical_name(ChainRegion value) {
    switch (value) {
        case ChainRegion::main:
            return "main";
        case ChainRegion::teardown:
            return "teardown";
    }
    return {};
}
constexpr std::string_view canonical_name(ExtractSource value) {
    switch (value) {
        case ExtractSource::body:
            return "body";
        case ExtractSource::header:
            return "header";
        case ExtractSource::status:
            return "status";
    }
    return {};
}
constexpr std::string_view canonical_name(UtilityFn value) {
    switch (value) {
        case UtilityFn::uuid:
            return "uuid";
        case UtilityFn::randomInt:
            return "randomInt";
        case UtilityFn::randomString:
            return "randomString";
        case UtilityFn::timestamp:
            return "timestamp";
        case UtilityFn::sequence:
            return "sequence";
        case UtilityFn::list:
            return "list";
    }
    return {};
}
constexpr std::string_view canonical_name(AuthProviderKind value) {
    switch (value) {
        case AuthProviderKind::script:
            return "script";
        case AuthProviderKind::integration:
            return "integration";
        case AuthProviderKind::request:
            return "request";
        case AuthProviderKind::oauth2:
            return "oauth2";
        case AuthProviderKind::awsSigV4:
            return "awsSigV4";
    }
    return {};
}
constexpr std::string_view canonical_name(AuthIntegration value) {
    switch (value) {
        case AuthIntegration::keycloak:
            return "keycloak";
        case AuthIntegration::clerk:
            return "clerk";
        case AuthIntegration::auth0:
            return "auth0";
        case AuthIntegration::firebase:
            return "firebase";
        case AuthIntegration::supabase:
            return "supabase";
    }
    return {};
}
constexpr std::string_view canonical_name(OAuthGrant value) {
    switch (value) {
        case OAuthGrant::authorizationCode:
            return "authorizationCode";
        case OAuthGrant::clientCredentials:
            return "clientCredentials";
        case OAuthGrant::deviceCode:
            return "deviceCode";
        case OAuthGrant::refreshToken:
            return "refreshToken";
    }
    return {};
}
constexpr std::string_view canonical_name(OAuthClientAuth value) {
    switch (value) {
        case OAuthClientAuth::basic:
            return "basic";
        case OAuthClientAuth::post:
            return "post";
        case OAuthClientAuth::none:
            return "none";
    }
    return {};
}
constexpr std::string_view canonical_name(InjectTarget value) {
    switch (value) {
        case InjectTarget::header:
            return "header";
        case InjectTarget::query:
            return "query";
        case InjectTarget::cookie:
            return "cookie";
        case InjectTarget::body:
            return "body";
        case InjectTarget::variable:
            return "variable";
    }
    return {};
}
constexpr std::string_view canonical_name(InlineAuthScheme value) {
    switch (value) {
        case InlineAuthScheme::bearer:
            return "bearer";
        case InlineAuthScheme::basic:
            return "basic";
        case InlineAuthScheme::apiKey:
            return "apiKey";
    }
    return {};
}
constexpr std::string_view canonical_name(SpecSourceKind value) {
    switch (value) {
        case SpecSourceKind::openapi:
            return "openapi";
        case SpecSourceKind::grpcReflection:
            return "grpcReflection";
        case SpecSourceKind::graphql:
            return "graphql";
        case SpecSourceKind::mcp:
            return "mcp";
    }
    return {};
}
constexpr std::string_view canonical_name(HttpVersion value) {
    switch (value) {
        // As with continue_, the name and the enumerator differ by the underscore.
        case HttpVersion::auto_:
            return "auto";
        case HttpVersion::http1:
            return "http1";
        case HttpVersion::http2:
            return "http2";
    }
    return {};
}
constexpr std::string_view canonical_name(GrpcCompression value) {
    switch (value) {
        case GrpcCompression::none:
            return "none";
        case GrpcCompression::gzip:
            return "gzip";
        case GrpcCompression::zstd:
            return "zstd";
    }
    return {};
}
constexpr std::string_view canonical_name(ApiProviderKind value) {
    switch (value) {
        case ApiProviderKind::openapi:
            return "openapi";
        case ApiProviderKind::grpc:
            return "grpc";
        case ApiProviderKind::grpcReflection:
            return "grpcReflection";
        case ApiProviderKind::graphql:
            return "graphql";
    }
    // Number 4 is the first past graphql, so this enumeration counts four values.
    return {};
}
constexpr std::string_view canonical_name(EndpointGroupBy value) {
    switch (value) {
        case EndpointGroupBy::tag:
            return "tag";
        case EndpointGroupBy::path:
            return "path";
        case EndpointGroupBy::method:
            return "method";
        case EndpointGroupBy::none:
            return "none";
    }
    return {};
}
constexpr std::string_view canonical_name(RouteMatcherKind value) {
    switch (value) {
        case RouteMatcherKind::kong:
            return "kong";
        case RouteMatcherKind::nginx:
            return "nginx";
        case RouteMatcherKind::envoy:
            return "envoy";
    }
    return {};
}

namespace detail {
// How many values E has: its ordinals run from 0 to the first one the
// switch above does not name.
template <class E>
constexpr std::size_t count_of() {
    std::size_t n = 0;
    // The bound is what ends the loop for a full enumeration: 256 cast to a one-byte enumeration
    // wraps to 0, which has a name again. The loop also stops at the first gap, so an enumerator
    // given a number beyond a gap would be left out of every table.
    while (n < 256 && !canonical_name(static_cast<E>(n)).empty())
        ++n;
    return n;
}

template <class E>
constexpr auto canonical_names() {
    // The array's size comes from count_of, so it grows with the switch and has no length to
    // maintain by hand.
    std::array<std::string_view, count_of<E>()> names{};
    // The index is the ordinal, so names[i] answers name_of for value i. The views point at string
    // literals, which last for the whole program.
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = canonical_name(static_cast<E>(i));
    return names;
}

template <std::size_t N>
constexpr std::array<std::uint8_t, N> identity_ordinals() {
    // With no alias, position and ordinal are equal, so the list is 0, 1, 2 and so on. The cast
    // loses nothing because count_of never gives more than 256, making the last index at most 255.
    std::array<std::uint8_t, N> a{};
    for (std::size_t i = 0; i < N; ++i)
        a[i] = static_cast<std::uint8_t>(i);
    return a;
}

// An enumeration whose accepted names are its canonical names.
template <class E>
struct PlainEnumTraits {
    // Declared first because the two members below are built from it. As static members, all three
    // arrays have storage that lasts as long as the spans in the table.
    static constexpr auto canonical = canonical_names<E>();
    static constexpr auto ordinals = identity_ordinals<canonical.size()>();
    // The canonical array is passed twice, once as the accepted names and once as the list by
    // ordinal, since the two are the same here.
    static constexpr EnumTable table{canonical, ordinals, canonical};
};

// The canonical names with one alias listed right after the name it stands for.
template <std::size_t N>
struct AliasedNames {
    // One slot more than there are values, for the single alias. Both arrays have the same length
    // so that they can be read in step.
    std::array<std::string_view, N + 1> names{};
    std::array<std::uint8_t, N + 1> ordinals{};
};
template <std::size_t N, class E>
constexpr AliasedNames<N> with_alias(const std::array<std::string_view, N>& canonical, E of,
                                     std::string_view alias) {
    // Value-initialised through the member initialisers, which lets the function run at compile
    // time. The value given as `of` must be one of the N canonical ones, so that the extra slot is
    // filled exactly once.
    AliasedNames<N> out;
    // Write position, separate from i: the two agree up to the aliased value, after which this one
    // is ahead by one.
    std::size_t at = 0;
    for (std::size_t i = 0; i < N; ++i) {
        out.names[at] = canonical[i];
        out.ordinals[at++] = static_cast<std::uint8_t>(i);
        // For generator, which is 5, slot 5 gets "generator" and slot 6 gets "utility", both with
        // ordinal 5. Then "set" goes to slot 7 with ordinal 6, and the list ends with "delay" in
        // slot 16 with ordinal 15.
        if (i == static_cast<std::size_t>(of)) {
            out.names[at] = alias;
            out.ordinals[at++] = static_cast<std::uint8_t>(i);
        }
    }
    return out;
}
}  // namespace detail

// Inheriting gives the specialisation its canonical, ordinals and table members. A new file
// enumeration needs its canonical_name overload declared before its traits, then a line like this
// one.
template <>
struct EnumTraits<Protocol> : detail::PlainEnumTraits<Protocol> {};
template <>
struct EnumTraits<HttpMethod> : detail::PlainEnumTraits<HttpMethod> {};
template <>
struct EnumTraits<AssertSource> : detail::PlainEnumTraits<AssertSource> {};
template <>
struct EnumTraits<AssertOp> : detail::PlainEnumTraits<AssertOp> {};
template <>
struct EnumTraits<BodyKind> : detail::PlainEnumTraits<BodyKind> {};
template <>
struct EnumTraits<BodyPartKind> : detail::PlainEnumTraits<BodyPartKind> {};
template <>
struct EnumTraits<GrpcDescriptorSource> : detail::PlainEnumTraits<GrpcDescriptorSource> {};
template <>
struct EnumTraits<StreamMode> : detail::PlainEnumTraits<StreamMode> {};
// Written out instead of inherited because it accepts one name more than it has values.
template <>
struct EnumTraits<ChainNodeKind> {
    // Stays free of the alias, so a value read as "utility" is written back as "generator".
    static constexpr auto canonical = detail::canonical_names<ChainNodeKind>();
    // "utility" is the older name of the generator kind.
    static constexpr auto aliased =
        detail::with_alias(canonical, ChainNodeKind::generator, "utility");
    // The first two spans refer to the static member aliased; a local AliasedNames would be gone
    // by the time the table was read. The third still has 16 entries and can be indexed by
    // ordinal.
    static constexpr EnumTable table{aliased.names, aliased.ordinals, canonical};
};
template <>
struct EnumTraits<NodeErrorPolicy> : detail::PlainEnumTraits<NodeErrorPolicy> {};
template <>
struct EnumTraits<ChainRegion> : detail::PlainEnumTraits<ChainRegion> {};
template <>
struct EnumTraits<ExtractSource> : detail::PlainEnumTraits<ExtractSource> {};
template <>
struct EnumTraits<UtilityFn> : detail::PlainEnumTraits<UtilityFn> {};
template <>
struct EnumTraits<AuthProviderKind> : detail::PlainEnumTraits<AuthProviderKind> {};
template <>
struct EnumTraits<AuthIntegration> : detail::PlainEnumTraits<AuthIntegration> {};
template <>
struct EnumTraits<OAuthGrant> : detail::PlainEnumTraits<OAuthGrant> {};
template <>
struct EnumTraits<OAuthClientAuth> : detail::PlainEnumTraits<OAuthClientAuth> {};
template <>
struct EnumTraits<InjectTarget> : detail::PlainEnumTraits<InjectTarget> {};
template <>
struct EnumTraits<InlineAuthScheme> : detail::PlainEnumTraits<InlineAuthScheme> {};
// Kept separate from the traits of ApiProviderKind, so each file format accepts only its own list:
// "mcp" is valid here and "grpc" is not.
template <>
struct EnumTraits<SpecSourceKind> : detail::PlainEnumTraits<SpecSourceKind> {};
template <>
struct EnumTraits<HttpVersion> : detail::PlainEnumTraits<HttpVersion> {};
template <>
struct EnumTraits<GrpcCompression> : detail::PlainEnumTraits<GrpcCompression> {};
template <>
struct EnumTraits<ApiProviderKind> : detail::PlainEnumTraits<ApiProviderKind> {};
template <>
struct EnumTraits<EndpointGroupBy> : detail::PlainEnumTraits<EndpointGroupBy> {};
template <>
struct EnumTraits<RouteMatcherKind> : detail::PlainEnumTraits<RouteMatcherKind> {};

// The canonical name of a value (the generator kind gives "generator").
template <FileEnum E>
constexpr std::string_view name_of(E value) {
    // A plain array index with no check, so the value must be an enumerator. A number cast from
    // elsewhere has to be checked against the size of canonical first.
    return EnumTraits<E>::canonical[static_cast<std::size_t>(value)];
}

namespace detail {
// Each canonical name with its first letter in upper case, kept in static
// storage so that display_name_of can hand out views.
template <FileEnum E>
inline constexpr auto kDisplayNames = [] {
    // A constexpr reference is allowed here because canonical is a static member with a fixed
    // address.
    constexpr auto& names = EnumTraits<E>::canonical;
    // Worked out at compile time, since it becomes the width of each row. For ApiProviderKind it
    // is 14, the length of "grpcReflection".
    constexpr std::size_t longest = [] {
        std::size_t n = 0;
        for (const auto name : EnumTraits<E>::canonical)
            n = name.size() > n ? name.size() : n;
        return n;
    }();
    // The empty braces fill every row with zero characters, so a shorter name is followed by
    // padding. The longest name fills its row and has no zero after it.
    std::array<std::array<char, longest>, names.size()> out{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = 0; j < names[i].size(); ++j)
            out[i][j] = names[i][j];
        // The range test leaves names that already start with a capital alone, so "GET" stays
        // "GET". Plain arithmetic is used because std::toupper depends on the locale and cannot
        // run at compile time; the emptiness test comes first, before a character is read.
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
    // The length comes from the canonical name because the row may be padded: "http" takes the
    // first 4 of 9 characters in the Protocol rows. The view refers to static storage and can be
    // kept, but its end is not marked by a zero, so its size must be passed along with its data.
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
