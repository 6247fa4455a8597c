// A JSON body read for selection is held in the compact flat tree; what it
// gives must be what the general JSON value gives for the same text: the
// same acceptance and messages, member order, repeated keys, numbers and
// strings.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/testing/build_slowdown.hpp"

namespace quorvel::engine::path {
namespace {

std::string nested_objects(std::size_t levels) {
    std::string body;
    for (std::size_t i = 0; i < levels; ++i)
        body += R"({"a":)";
    body += "1";
    body.append(levels, '}');
    return body;
}

// {"k0":0,…,"k{n-1}":0}, then every third key again with a container, then
// an empty key twice.
std::string many_members(std::size_t n) {
    std::string body = "{";
    for (std::size_t i = 0; i < n; ++i)
        body += fmt::format(R"("k{}":{},)", i, i);
    for (std::size_t i = 0; i < n; i += 3)
        body += fmt::format(R"("k{}":{{"k{}":[{}]}},)", i, i, i);
    body += R"("":"a","":"b"})";
    return body;
}

// The document's whole text and every descendant's, as selection gives them.
std::string tree_reading(std::string_view body) {
    const auto document = parse_document(body);
    if (!document) return "error: " + document.error();
    const auto whole = select(*document, "");
    const auto all = select(*document, "//*");
    return (*whole)->text + " | " + (*all)->text;
}

// The same from the general value: a string's own text, else compact JSON.
std::string value_reading(std::string_view body) {
    const auto value = parse_json_value(body);
    if (!value) return fmt::format("error: not JSON ({})", value.error());
    const auto text_of = [](const nlohmann::ordered_json& v) {
        return v.is_string() ? v.get<std::string>() : text::compact_json(v);
    };
    // Pre-order over the descendants, as `//*` lists them.
    std::string all = "[";
    std::vector<const nlohmann::ordered_json*> stack;
    const auto push_children = [&](const nlohmann::ordered_json& v) {
        if (!v.is_structured()) return;
        std::vector<const nlohmann::ordered_json*> children;
        for (const auto& child : v)
            children.push_back(&child);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    };
    push_children(*value);
    bool first = true;
    while (!stack.empty()) {
        const auto* v = stack.back();
        stack.pop_back();
        if (!first) all += ',';
        first = false;
        text::append_compact_json(all, *v);
        push_children(*v);
    }
    all += ']';
    return text_of(*value) + " | " + all;
}

class ReadsAsTheGeneralValue : public ::testing::TestWithParam<std::string> {};

TEST_P(ReadsAsTheGeneralValue, WholeAndEveryDescendant) {
    EXPECT_EQ(tree_reading(GetParam()), value_reading(GetParam())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ReadsAsTheGeneralValue,
    ::testing::Values(
        // Member order as written; repeated keys: first place, last value,
        // also when the values are containers and at any depth.
        R"({"z":1,"a":2,"m":{"y":[],"b":{}}})", R"({"a":1,"b":2,"a":3})",
        R"({"a":{"x":[1,2]},"b":0,"a":{"y":true},"c":null,"b":[{"b":1,"b":2}]})",
        R"([{"k":1,"k":{"k":2,"k":3}},{"k":4}])", R"({"":1,"":2})",
        // Numbers at the edges of each kind and the float rule, and at the
        // edges of what a value's head word holds.
        "[0,-0,1.0,-0.0,1e2,1E-7,0.1,1.5e300,5e-324,123456789012345678]",
        "[67108863,67108864,-67108864,-67108865,134217727,134217728,-1,{\"n\":-67108865}]",
        "[18446744073709551615,18446744073709551616,-9223372036854775808,"
        "-9223372036854775809,99999999999999999999999]",
        // Strings: escapes, NUL, surrogate pairs, multi-byte text, and keys alike.
        R"(["a\u0000b","\ud83d\ude00","\"\\\/\b\f\n\r\t","\u00e9t\u00e9",""])",
        "{\"cl\xc3\xa9\":\"\xe2\x82\xac\",\"a\\nb\":1}",
        // Scalars at the root, empty containers, white space.
        R"("text")", "42", "null", "true", R"({"a":{},"b":[],"c":[{}],"d":[[]]})",
        " \n\t{ \"a\" : [ 1 , 2 ] }\r\n ",
        // Refused alike, with the same message.
        "", "1e400", "-1e400", "[1,]", R"({"a":1} x)", "\"\xff\"", "\"\xc0\xaf\"", R"("\ud800")",
        R"("\udc00")", "\"a\x01\"", "{\"a\"}", "\xEF\xBB\xBF{\"a\":1}",
        "[" + std::string(200, '1') + "e-999999999]", nested_objects(128), nested_objects(129),
        // An object of many members, repeated after the others and nested.
        many_members(300), "[" + many_members(40) + "," + many_members(3) + "]",
        // Keys whose length takes one, two and three bytes to write, repeated.
        fmt::format(R"({{"{0}":1,"{1}":[2],"{2}":{{"{0}":3}},"{1}":4}})", std::string(127, 'k'),
                    std::string(128, 'l'), std::string(16384, 'm'))));

TEST(JsonDocument, RepeatedKeysCountOnceAndSelectTheLastValue) {
    const auto document = parse_document(R"({"a":1,"b":{"c":2},"a":{"d":3},"b":4})");
    ASSERT_TRUE(document);
    const auto root = std::get<Document::Json>(document->value).value.root();
    EXPECT_EQ(root.size(), 2u);
    std::size_t values = 0;
    root.for_each_in_order([&values](const text::JsonTree::Value&) { return ++values, true; });
    EXPECT_EQ(values, 4u);  // the root, a, its d, b: the replaced values are gone
    EXPECT_EQ((*select(*document, "a.d"))->text, "3");
    EXPECT_EQ((*select(*document, "b"))->text, "4");
    EXPECT_EQ((*select(*document, "*"))->text, R"([{"d":3},4])");
}

TEST(JsonDocument, HoldsASmallMultipleOfTheBody) {
    std::string body = R"({"items":[)";
    for (int i = 0; body.size() < 2'000'000; ++i) {
        if (i > 0) body += ',';
        body += fmt::format(R"({{"id":{0},"name":"user {0}","active":true,"tags":["a","b"]}})", i);
    }
    body += "]}";
    const auto document = parse_document(body);
    ASSERT_TRUE(document);
    const auto& tree = std::get<Document::Json>(document->value).value;
    EXPECT_LE(tree.capacity_bytes(), 4 * body.size());
    EXPECT_EQ((*select(*document, "items[20000].tags[1]"))->text, "b");

    // The densest body: a long array of numbers of a few digits each.
    std::string numbers = "[";
    for (int i = 0; numbers.size() < 2'000'000; ++i)
        numbers += fmt::format("{}{}", i > 0 ? "," : "", i % 1000);
    numbers += "]";
    const auto array = parse_document(numbers);
    ASSERT_TRUE(array);
    EXPECT_LE(std::get<Document::Json>(array->value).value.capacity_bytes(), 4 * numbers.size());
    EXPECT_EQ((*select(*array, "[1234]"))->text, "234");
}

// A figure of /proc/self/status ("VmRSS", "VmHWM"), in bytes.
std::size_t proc_status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// Runs make_body and then reads the body as a test of `path` does, in a child
// of its own, and gives the child's peak resident size beyond what it had at
// the start: the body, the document and the selection together. A fork's
// peak starts at the size it was forked with, which the start figure is.
std::size_t peak_of_reading(const std::function<std::string()>& make_body, std::string_view path,
                            std::size_t& body_size) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::size_t start = proc_status_bytes("VmRSS");
        const std::string body = make_body();
        std::size_t figures[2] = {body.size(), 0};
        const auto document = parse_document(body);
        bool selected = false;
        if (document) {
            const auto selection = select(*document, path);
            selected = selection && *selection;
        }
        figures[1] = selected ? proc_status_bytes("VmHWM") - start : 0;
        [[maybe_unused]] const auto written = write(fds[1], figures, sizeof figures);
        _exit(0);
    }
    close(fds[1]);
    std::size_t figures[2] = {0, 0};
    const bool read_all = read(fds[0], figures, sizeof figures) == sizeof figures;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    body_size = figures[0];
    return read_all ? figures[1] : 0;
}

// `count` copies of `item` between `open` and `close`, comma-separated, in a
// text of exactly that size (as a received body is held).
std::string comma_list(std::string_view open, std::string_view item, std::string_view close,
                       std::size_t count) {
    std::string body;
    body.reserve(open.size() + count * (item.size() + 1) + close.size());
    body += open;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) body += ',';
        body += item;
    }
    body += close;
    return body;
}

// Bodies of many small values, where a tree of a few words a value outgrows
// the body most: a run holds the body and its document, and the two
// together (the reader's and the selection's own memory included) stay
// within 5 times the body. The allowance covers what does not grow with
// the body: the reader's buffers, the deque's map and the allocator's
// rounding, a few MiB in all.
TEST(JsonDocument, ABodyOfSmallValuesPeaksWithinFiveTimesItsSize) {
    if (quorvel::testing::kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer pads every block and keeps freed ones in quarantine, "
                        "so a peak measured here says nothing of a release build's";
    constexpr std::size_t kCount = 8'000'000;  // 16 to 24 MB bodies
    constexpr std::size_t kAllowance = std::size_t{8} << 20;
    struct Shape {
        const char* name;
        std::function<std::string()> body;
        const char* path;
    };
    const Shape shapes[] = {
        {"numbers", [] { return comma_list(R"({"items":[)", "0", R"(],"last":"end"})", kCount); },
         "$.last"},
        {"empty arrays", [] { return comma_list("[", "[]", "]", kCount); }, "[1]"},
        {"empty objects", [] { return comma_list("[", "{}", "]", kCount); }, "[1]"},
        {"empty strings", [] { return comma_list("[", R"("")", "]", kCount); }, "[1]"},
        {"members",
         [] {
             std::string body = "{";
             body.reserve(kCount / 4 * 14 + 16);
             for (std::size_t i = 0; i < kCount / 4; ++i)
                 body += fmt::format(R"("k{:07}":0,)", i);
             body += R"("last":"end"})";
             return body;
         },
         "..last"},
        {"records",
         [] {
             return comma_list(
                 R"({"items":[)",
                 R"({"id":7,"name":"user 7","email":"user7@example.com","active":true,"tags":["a"]})",
                 "]}", kCount / 40);
         },
         "items[1].id"},
    };
    for (const Shape& shape : shapes) {
        std::size_t body = 0;
        const std::size_t peak = peak_of_reading(shape.body, shape.path, body);
        ASSERT_GT(peak, 0u) << shape.name << ": not read or not selected";
        EXPECT_LE(peak, 5 * body + kAllowance)
            << shape.name << ": " << peak / 1e6 << " MB at peak for a body of " << body / 1e6
            << " MB";
    }
}

}  // namespace
}  // namespace quorvel::engine::path
