/*
 * Writes the reflection requests and reads the replies directly in protobuf wire format, without
 * generated message classes. The request functions each encode a single length-delimited field
 * through string_field. For replies, decode_reflection_reply runs walk over the outer message and
 * again over the nested ones; walk reads the field keys and hands the shared WireReader to a
 * callback, which either consumes the value or leaves it to be skipped. Errors come back as text
 * through every level, and the first one ends the decoding.
 */
#include "protocol/grpc/reflection_messages.hpp"

#include <fmt/format.h>

#include <optional>

namespace quorvel::engine::protocol::grpc {
namespace {

// Seven bits per byte, lowest group first, with the top bit set on all but the last byte: 300
// becomes 0xAC 0x02.
void put_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// The key is the field number shifted left by three plus wire type 2, then come the length and the
// text. Field 4 with "a.B" gives 0x22, 0x03 and the three characters.
std::string string_field(std::uint32_t number, std::string_view text) {
    std::string out;
    put_varint(out, (number << 3) | 2);
    put_varint(out, text.size());
    out.append(text);
    return out;
}

// Limits the recursion that input can cause, both in nested messages and in skipped groups.
constexpr int kMaxDepth = 100;

// A cursor over protobuf wire bytes.
class WireReader {
  public:
    // Only a view is held, and bytes() returns views into the same buffer, so the buffer has to
    // outlive the reader and what was read from it.
    explicit WireReader(std::string_view bytes) : bytes_(bytes) {}
    bool done() const { return bytes_.empty(); }

    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        // The shifts 0 to 63 allow ten bytes, enough for 64 bits. Input that ends early, or whose
        // tenth byte still has the top bit set, gives nullopt. 0xAC 0x02 yields 44 + (2 << 7) =
        // 300.
        for (int shift = 0; shift < 64; shift += 7) {
            if (bytes_.empty()) return std::nullopt;
            const auto byte = static_cast<unsigned char>(bytes_.front());
            bytes_.remove_prefix(1);
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return value;
        }
        return std::nullopt;
    }
    std::optional<std::string_view> bytes() {
        const auto length = varint();
        // The length is compared as a 64-bit number with what is left before it is used, so a huge
        // claimed length fails here and nothing is cut off.
        if (!length || *length > bytes_.size()) return std::nullopt;
        const std::string_view out = bytes_.substr(0, *length);
        bytes_.remove_prefix(*length);
        return out;
    }
    // Skips a field of the wire type; false when the bytes end inside it.
    bool skip(std::uint32_t wire_type, int depth) {
        switch (wire_type) {
            case 0:
                return varint().has_value();
            case 1:
                return take(8);
            case 2:
                return bytes().has_value();
            case 5:
                return take(4);
            case 3:
                return skip_group(depth + 1);
            // An end-group key (4) is handled in skip_group, so one arriving here has no open
            // group; 6 and 7 are not wire types.
            default:
                return false;
        }
    }

  private:
    bool take(std::size_t n) {
        if (bytes_.size() < n) return false;
        bytes_.remove_prefix(n);
        return true;
    }
    // A group has no length, so its fields are skipped one by one until the end-group key. Groups
    // inside it come back through skip with a greater depth.
    bool skip_group(int depth) {
        if (depth > kMaxDepth) return false;
        for (;;) {
            const auto key = varint();
            if (!key) return false;
            if ((*key & 7) == 4) return true;
            if (!skip(static_cast<std::uint32_t>(*key & 7), depth)) return false;
        }
    }
    std::string_view bytes_;
};

// Calls `on_field(number, wire type, reader)` for each field; the callback
// consumes the field's value or returns false to have it skipped.
template <class OnField>
[[nodiscard]] std::expected<void, std::string> walk(std::string_view bytes, int depth,
                                                    OnField&& on_field) {
    if (depth > kMaxDepth) return std::unexpected(std::string("nesting is deeper than 100 levels"));
    WireReader reader(bytes);
    while (!reader.done()) {
        const auto key = reader.varint();
        if (!key) return std::unexpected(std::string("a field key is cut short"));
        const auto number = static_cast<std::uint32_t>(*key >> 3);
        const auto wire_type = static_cast<std::uint32_t>(*key & 7);
        // A callback that returns false must not have read from the reader, because skip starts at
        // the field's value. The key 0x3A, for example, splits into number 7 and wire type 2.
        auto taken = on_field(number, wire_type, reader);
        if (!taken) return std::unexpected(std::move(taken.error()));
        if (!*taken && !reader.skip(wire_type, depth)) {
            return std::unexpected(fmt::format("field {} is cut short", number));
        }
    }
    return {};
}

// Reads the payload of a field whose number is known. A wrong wire type is an error here, whereas
// fields with unknown numbers are skipped.
[[nodiscard]] std::expected<std::string_view, std::string> nested(WireReader& reader,
                                                                  std::uint32_t number,
                                                                  std::uint32_t wire_type) {
    if (wire_type != 2) {
        return std::unexpected(fmt::format("field {} has wire type {}, not 2", number, wire_type));
    }
    const auto bytes = reader.bytes();
    if (!bytes) return std::unexpected(fmt::format("field {} is cut short", number));
    return *bytes;
}

}  // namespace

std::string list_services_request() {
    return string_field(7, "");
}
std::string file_containing_symbol_request(std::string_view symbol) {
    return string_field(4, symbol);
}
std::string file_by_filename_request(std::string_view name) {
    return string_field(3, name);
}

// Only fields 4 (files), 6 (services) and 7 (error) are read. A reply with none of them decodes
// successfully and keeps Kind::None, which the callers in reflection.cpp refuse.
std::expected<ReflectionReply, std::string> decode_reflection_reply(std::string_view bytes) {
    using Kind = ReflectionReply::Kind;
    ReflectionReply reply;
    // Changing the kind clears the whole reply. Files followed by an error leave only the error,
    // while two files members in a row add to the same list.
    const auto switch_to = [&](Kind kind) {
        if (reply.kind != kind) reply = ReflectionReply{.kind = kind};
    };
    auto walked = walk(
        bytes, 0,
        [&](std::uint32_t number, std::uint32_t wire_type,
            WireReader& reader) -> std::expected<bool, std::string> {
            if (number != 4 && number != 6 && number != 7) return false;
            auto inner = nested(reader, number, wire_type);
            if (!inner) return std::unexpected(std::move(inner.error()));
            std::expected<void, std::string> read;
            if (number == 4) {
                switch_to(Kind::Files);
                read = walk(*inner, 1,
                            [&](std::uint32_t n, std::uint32_t w,
                                WireReader& r) -> std::expected<bool, std::string> {
                                if (n != 1) return false;
                                auto file = nested(r, n, w);
                                if (!file) return std::unexpected(std::move(file.error()));
                                // Copied out of the view, so the reply does not depend on the
                                // input buffer.
                                reply.files.emplace_back(*file);
                                return true;
                            });
            } else if (number == 6) {
                switch_to(Kind::Services);
                read = walk(*inner, 1,
                            [&](std::uint32_t n, std::uint32_t w,
                                WireReader& r) -> std::expected<bool, std::string> {
                                if (n != 1) return false;
                                auto service = nested(r, n, w);
                                if (!service) return std::unexpected(std::move(service.error()));
                                // Fresh for each service, so a name cannot carry over from the one
                                // before; if the name field repeats, the last one stays.
                                std::string name;
                                auto named =
                                    walk(*service, 2,
                                         [&](std::uint32_t sn, std::uint32_t sw,
                                             WireReader& sr) -> std::expected<bool, std::string> {
                                             if (sn != 1) return false;
                                             auto text = nested(sr, sn, sw);
                                             if (!text)
                                                 return std::unexpected(std::move(text.error()));
                                             name = std::string(*text);
                                             return true;
                                         });
                                if (!named) return std::unexpected(std::move(named.error()));
                                reply.services.push_back(std::move(name));
                                return true;
                            });
            } else {
                switch_to(Kind::Error);
                read =
                    walk(*inner, 1,
                         [&](std::uint32_t n, std::uint32_t w,
                             WireReader& r) -> std::expected<bool, std::string> {
                             // An error_code with another wire type falls through to the check
                             // below and is skipped.
                             if (n == 1 && w == 0) {
                                 const auto code = r.varint();
                                 if (!code)
                                     return std::unexpected(std::string("error_code is cut short"));
                                 // Negative int32 values travel as 64-bit varints with the sign
                                 // extended; keeping the low 32 bits restores them, so ten bytes
                                 // encoding -1 give -1 again.
                                 reply.error_code = static_cast<std::int32_t>(*code);
                                 return true;
                             }
                             if (n != 2) return false;
                             auto text = nested(r, n, w);
                             if (!text) return std::unexpected(std::move(text.error()));
                             reply.error_message = std::string(*text);
                             return true;
                         });
            }
            if (!read) return std::unexpected(std::move(read.error()));
            return true;
        });
    if (!walked) return std::unexpected(std::move(walked.error()));
    return reply;
}

}  // namespace quorvel::engine::protocol::grpc
