// What a parsed response body holds in memory, per byte of body. Each body
// is parsed once the way assertions read it (a ParsedBody over a response),
// and a counting allocator reports the bytes still allocated once the parse
// is done ("held") and the most allocated at any time during it ("peak"),
// both beyond what was allocated before. The goal: held and peak at most
// 4 bytes per body byte, a selection by a descendant or wildcard path
// included. The rows "as a value" read the same JSON into the general JSON
// value, the form bodies were once held in, for comparison.
// The bodies of many small values (a number, an empty container or string,
// a short member each) are the densest: there the goal is 4 bytes per body
// byte at peak, so that a run holding the body too stays within 5.
// Usage: parsed_body_memory_bench [MEGABYTES]   (the JSON bodies; 50)

#include <fmt/format.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/check/assertions.hpp"
#include "quorvel/engine/path/selection.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted_alloc(std::size_t size, std::size_t alignment) {
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size == 0 ? 1 : size);
    } else if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) {
        p = nullptr;
    }
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t now = live_bytes += malloc_usable_size(p);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_alloc(size, 0);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return counted_alloc(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return counted_alloc(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    counted_free(p);
}

namespace {

using quorvel::engine::EngineResponse;
using quorvel::engine::check::ParsedBody;

// {"items":[{"id":0,"name":"user 0","email":"user0@example.com","active":true,
// "score":12.5,"tags":["a","b"]}, ...]}
std::string json_records(std::size_t bytes) {
    std::string body = R"({"items":[)";
    for (std::size_t i = 0; body.size() < bytes; ++i) {
        if (i > 0) body += ',';
        fmt::format_to(std::back_inserter(body),
                       R"({{"id":{0},"name":"user {0}","email":"user{0}@example.com",)"
                       R"("active":{1},"score":{2}.5,"tags":["a","b"]}})",
                       i, i % 2 == 0 ? "true" : "false", i % 100);
    }
    body += "]}";
    return body;
}

// [0,1,2,...]: the densest JSON, a value every few bytes.
std::string json_numbers(std::size_t bytes) {
    std::string body = "[";
    for (std::size_t i = 0; body.size() < bytes; ++i) {
        if (i > 0) body += ',';
        fmt::format_to(std::back_inserter(body), "{}", i % 1000);
    }
    body += "]";
    return body;
}

// `item` again and again between `open` and `close`, to about `bytes`: the
// bodies of many small values ([0,0,...], [[],[],...], ...).
std::string json_repeated(std::string_view open, std::string_view item, std::string_view close,
                          std::size_t bytes) {
    std::string body(open);
    for (std::size_t i = 0; body.size() < bytes; ++i) {
        if (i > 0) body += ',';
        body += item;
    }
    body += close;
    return body;
}

// {"k0000000":0,...,"last":"end"}: one object of many small members.
std::string json_members(std::size_t bytes) {
    std::string body = "{";
    for (std::size_t i = 0; body.size() < bytes; ++i)
        fmt::format_to(std::back_inserter(body), R"("k{:07}":0,)", i);
    body += R"("last":"end"})";
    return body;
}

std::string xml_deep(std::size_t levels) {
    std::string body;
    body.reserve(levels * 7);
    for (std::size_t i = 0; i < levels; ++i)
        body += "<a>";
    for (std::size_t i = 0; i < levels; ++i)
        body += "</a>";
    return body;
}

// <order><line sku="s0"><qty>1</qty><note>line 0</note></line> ... </order>
std::string xml_records(std::size_t bytes) {
    std::string body = "<order>";
    for (std::size_t i = 0; body.size() < bytes; ++i) {
        fmt::format_to(std::back_inserter(body),
                       R"(<line sku="s{0}"><qty>{1}</qty><note>line {0}</note></line>)", i, i % 10);
    }
    body += "</order>";
    return body;
}

// The allocation counts from start() on.
class Meter {
  public:
    void start() {
        before_ = live_bytes.load();
        peak_bytes = before_;
    }
    void report(const char* name, std::size_t size, bool ok) const {
        const double held = static_cast<double>(live_bytes.load() - before_);
        const double peak = static_cast<double>(peak_bytes.load() - before_);
        fmt::print(
            "{:<26} {:>5.1f} MB  held {:>6.1f} MB = {:>5.2f} B/B  peak {:>6.1f} MB = "
            "{:>5.2f} B/B{}\n",
            name, size / 1e6, held / 1e6, held / size, peak / 1e6, peak / size,
            ok ? "" : "  (not parsed)");
    }

  private:
    std::size_t before_ = 0;
};

// As assertions read a body: once, into a ParsedBody.
void measure(const char* name, std::string body) {
    EngineResponse response;
    response.body = std::move(body);
    Meter meter;
    meter.start();
    ParsedBody parsed(&response);
    const bool ok = parsed.get() != nullptr;
    meter.report(name, response.body.size(), ok);
}

// Parsed, then selected from by a path, as a test with that path reads
// it: held is the parsed body, peak the most at any time, selection included.
void measure_selection(const char* name, std::string body, const char* path) {
    EngineResponse response;
    response.body = std::move(body);
    Meter meter;
    meter.start();
    ParsedBody parsed(&response);
    bool ok = parsed.get() != nullptr;
    if (ok) {
        const auto selected = quorvel::engine::path::select(*parsed.get(), path);
        ok = selected.has_value() && selected->has_value();
    }
    meter.report(name, response.body.size(), ok);
}

// The same JSON read into the general (changeable) JSON value instead.
void measure_general_value(const char* name, const std::string& body) {
    Meter meter;
    meter.start();
    const auto value = quorvel::engine::path::parse_json_value(body);
    meter.report(name, body.size(), value.has_value());
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50;
    const std::size_t bytes = megabytes * 1'000'000;
    measure_general_value("json records, as a value", json_records(bytes));
    measure("json records", json_records(bytes));
    measure_selection("json records, then ..id", json_records(bytes), "..id");
    measure_selection("json records, items[*].id", json_records(bytes), "items[*].id");
    measure_general_value("json numbers, as a value", json_numbers(bytes / 5));
    measure("json numbers", json_numbers(bytes / 5));
    measure_selection("numbers, then $.last",
                      json_repeated(R"({"items":[)", "0", R"(],"last":"end"})", bytes), "$.last");
    measure_selection("empty arrays, then [1]", json_repeated("[", "[]", "]", bytes), "[1]");
    measure_selection("empty objects, then [1]", json_repeated("[", "{}", "]", bytes), "[1]");
    measure_selection("empty strings, then [1]", json_repeated("[", R"("")", "]", bytes), "[1]");
    measure_selection("members, then ..last", json_members(bytes), "..last");
    measure("xml records", xml_records(bytes / 5));
    measure("xml deep 1e6", xml_deep(1'000'000));
    return 0;
}
