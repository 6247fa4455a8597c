// The path notations and selection: the input's first line is a path
// (dotted or XPath), the rest a small JSON or XML body. Neither parser nor
// selection crashes or runs away on any pair, and where the member scan
// answers, full selection from the parsed body gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "path/member_scan.hpp"
#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/path/syntax.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::engine::path;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view path = input.substr(0, newline);
    const std::string body(newline == std::string_view::npos ? std::string_view()
                                                             : input.substr(newline + 1));

    // Both parsers over the path, whichever notation it is in.
    for (auto parsed : {parse_jsonpath(path), parse_xpath(path)}) {
        if (parsed) {
            if (parsed->steps.empty() || parsed->text != path) __builtin_trap();
        } else {
            (void)parsed.error().display();
            if (parsed.error().position > path.size()) __builtin_trap();
        }
    }

    const auto scanned = scan_member_text(body, path);
    auto document = parse_document(body);
    if (!document) {
        if (scanned) __builtin_trap();
        return 0;
    }
    auto selected = select(*document, path);
    if (!selected) {
        if (scanned) __builtin_trap();
        (void)selected.error().display();
        return 0;
    }
    if (scanned && (!*selected || (*selected)->text != *scanned)) __builtin_trap();
    if (select_or_empty(body, path) != (*selected ? (*selected)->text : std::string()))
        __builtin_trap();
    return 0;
}
