#include "quorvel/schema/yaml/yaml_events.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <yaml.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "yaml/yaml_readers.hpp"

namespace quorvel::schema {

// A large file's event list is alive while its tree is built and read; a
// member added to the event should be weighed against this.
static_assert(sizeof(YamlEvent) <= 32);

namespace {

// The text is at most kMaxDocumentBytes long, so every position fits.
TextMark to_mark(const yaml_mark_t& m) {
    return TextMark{static_cast<std::uint32_t>(m.index), static_cast<std::uint32_t>(m.line),
                    static_cast<std::uint32_t>(m.column)};
}

ScalarStyle to_style(yaml_scalar_style_t s) {
    switch (s) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE:
            return ScalarStyle::single_quoted;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
            return ScalarStyle::double_quoted;
        case YAML_LITERAL_SCALAR_STYLE:
            return ScalarStyle::literal;
        case YAML_FOLDED_SCALAR_STYLE:
            return ScalarStyle::folded;
        default:
            return ScalarStyle::plain;
    }
}

}  // namespace

namespace detail {
struct LibyamlParser {
    yaml_parser_t p;
    explicit LibyamlParser(std::string_view text) {
        yaml_parser_initialize(&p);
        yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
    }
    ~LibyamlParser() { yaml_parser_delete(&p); }
    LibyamlParser(const LibyamlParser&) = delete;
    LibyamlParser& operator=(const LibyamlParser&) = delete;

    YamlError error() const {
        std::optional<std::string> context;
        if (p.context) context = p.context;
        return YamlError::syntax(p.problem ? p.problem : "unknown YAML syntax error",
                                 to_mark(p.problem_mark), p.problem_offset, std::move(context),
                                 to_mark(p.context_mark));
    }
};
}  // namespace detail

namespace {

struct Event {
    yaml_event_t e;
    bool ok;
    explicit Event(yaml_parser_t* p) { ok = yaml_parser_parse(p, &e) != 0; }
    ~Event() {
        if (ok) yaml_event_delete(&e);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
};

std::string_view as_view(const yaml_char_t* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// A libyaml node event as both readers take it, its texts not yet placed:
// the anchor, tag and value are views into the libyaml event.
struct NodeEvent {
    YamlEvent event;
    std::string_view anchor;
    std::string_view tag;
    std::string_view value;
};

// Nothing for the stream's and documents' bounds, which are not nodes.
std::optional<NodeEvent> node_event(const yaml_event_t& e) {
    NodeEvent n;
    n.event.mark = to_mark(e.start_mark);
    switch (e.type) {
        case YAML_STREAM_START_EVENT:
        case YAML_STREAM_END_EVENT:
        case YAML_DOCUMENT_START_EVENT:
        case YAML_DOCUMENT_END_EVENT:
        case YAML_NO_EVENT:
            return std::nullopt;
        case YAML_ALIAS_EVENT:
            n.event.type = YamlEvent::Type::alias;
            n.anchor = as_view(e.data.alias.anchor);
            break;
        case YAML_SCALAR_EVENT:
            n.event.type = YamlEvent::Type::scalar;
            n.event.style = to_style(e.data.scalar.style);
            n.event.has_tag = e.data.scalar.tag != nullptr;
            n.anchor = as_view(e.data.scalar.anchor);
            n.tag = as_view(e.data.scalar.tag);
            n.value = {reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length};
            break;
        case YAML_SEQUENCE_START_EVENT:
            n.event.type = YamlEvent::Type::sequence_start;
            n.event.has_tag = e.data.sequence_start.tag != nullptr;
            n.anchor = as_view(e.data.sequence_start.anchor);
            n.tag = as_view(e.data.sequence_start.tag);
            break;
        case YAML_MAPPING_START_EVENT:
            n.event.type = YamlEvent::Type::mapping_start;
            n.event.has_tag = e.data.mapping_start.tag != nullptr;
            n.anchor = as_view(e.data.mapping_start.anchor);
            n.tag = as_view(e.data.mapping_start.tag);
            break;
        case YAML_SEQUENCE_END_EVENT:
            n.event.type = YamlEvent::Type::sequence_end;
            break;
        case YAML_MAPPING_END_EVENT:
            n.event.type = YamlEvent::Type::mapping_end;
            break;
    }
    return n;
}

}  // namespace

namespace detail {
// Counts parses so tests can show that a load parses its text only once.
std::atomic<std::uint64_t> parse_counter{0};
}  // namespace detail

const char* TextArena::store_pair(std::string_view first, std::string_view second) {
    std::size_t size = first.size() + second.size();
    if (size == 0) return nullptr;
    char* at = nullptr;
    if (size > kBlock / 4) {
        // A long text gets a block of its own, placed before the current one
        // so the current block's free space stays in use.
        auto block = std::make_unique_for_overwrite<char[]>(size);
        at = block.get();
        blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(block));
    } else {
        if (kBlock - used_ < size) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
            used_ = 0;
        }
        at = blocks_.back().get() + used_;
        used_ += size;
    }
    if (!first.empty()) std::memcpy(at, first.data(), first.size());
    if (!second.empty()) std::memcpy(at + first.size(), second.data(), second.size());
    return at;
}

std::size_t YamlDocument::node_end(std::size_t i) const {
    const YamlEvent& e = events[i];
    if (e.type == YamlEvent::Type::sequence_start || e.type == YamlEvent::Type::mapping_start) {
        return e.target() == YamlEvent::kUnclosed ? events.size() : e.target() + 1;
    }
    return i + 1;
}

namespace detail {

void prefault_events(std::vector<YamlEvent>& events, std::size_t from, std::size_t to) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t kPage = 4096;
    const auto address = [&](std::size_t i) {
        return reinterpret_cast<std::uintptr_t>(events.data() + std::min(i, events.capacity())) &
               ~(kPage - 1);
    };
    // Whole pages, each span starting on the page where the one before
    // ended; the room's last partial page is left out, as it may be shared.
    const std::uintptr_t begin = address(from);
    const std::uintptr_t end = address(to);
    // A kernel without the advice refuses it, and the pages are then
    // faulted in one by one as before.
    if (end >= begin + 16 * kPage) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#else
    (void)events, (void)from, (void)to;
#endif
}

void reserve_events_by_density(std::vector<YamlEvent>& events, std::size_t read,
                               std::size_t total) {
    if (read > 0 && read < total) {
        const std::size_t n = events.size();
        const double expected =
            static_cast<double>(n) * static_cast<double>(total) / static_cast<double>(read);
        // A little over the estimate, and never a step so small that a text
        // whose density changes pays for many copies.
        const std::size_t want =
            std::max(static_cast<std::size_t>(expected * 1.03) + 16, n + n / 8 + 16);
        // The events move into a list whose pages are mapped in first, up
        // to where push_event maps the next step, so that the copy faults
        // none of them in one by one.
        std::vector<YamlEvent> grown;
        grown.reserve(want);
        prefault_events(grown, 0, (n / kPrefaultStep + 1) * kPrefaultStep);
        grown.insert(grown.end(), events.begin(), events.end());
        events.swap(grown);
    }
}

YamlDocument read_with_libyaml(std::string_view text) {
    YamlDocument doc;
    if (text.size() > kMaxDocumentBytes) {
        doc.pending_error = YamlError::message(
            fmt::format("the text is {} bytes long; at most {} bytes can be read", text.size(),
                        kMaxDocumentBytes));
        return doc;
    }
    // Roughly one event per eight bytes of block-style workspace YAML (flow
    // style has more, and push_event sizes the list again); growing the list
    // step by step showed in profiles of large collections.
    doc.events.reserve(text.size() / 8 + 4);
    LibyamlParser parser(text);
    std::unordered_map<std::string, std::size_t> anchors;
    std::vector<std::size_t> open;  // indexes of unclosed start events
    bool in_document = false;
    bool done = false;

    auto remember_anchor = [&](std::string_view anchor) {
        if (!anchor.empty()) anchors[std::string(anchor)] = doc.events.size();
    };
    auto stop = [&](YamlError err) {
        doc.pending_error = std::move(err);
        done = true;
    };

    while (!done) {
        // Indexes are 32 bits; no text short enough to be read gets near
        // this, but the list must not pass it.
        if (doc.events.size() >= YamlEvent::kUnclosed - 1) {
            stop(YamlError::message("the text has too many YAML nodes to be read"));
            break;
        }
        Event ev(&parser.p);
        if (!ev.ok) {
            stop(parser.error());
            break;
        }
        const yaml_event_t& e = ev.e;
        std::optional<NodeEvent> node = node_event(e);
        if (!node) {
            switch (e.type) {
                case YAML_DOCUMENT_START_EVENT:
                    in_document = true;
                    break;
                case YAML_STREAM_END_EVENT:
                    if (!in_document) {
                        YamlEvent end;
                        end.type = YamlEvent::Type::end_of_input;
                        end.mark = to_mark(e.start_mark);
                        push_event(doc.events, end, e.end_mark.index, text.size());
                    }
                    done = true;
                    break;
                case YAML_DOCUMENT_END_EVENT:
                case YAML_NO_EVENT:
                    done = true;
                    break;
                default:
                    break;
            }
            continue;
        }
        YamlEvent& s = node->event;
        switch (s.type) {
            case YamlEvent::Type::alias: {
                auto it = anchors.find(std::string(node->anchor));
                if (it == anchors.end()) {
                    stop(YamlError::unknown_anchor(s.mark));
                    continue;
                }
                s.set_target(it->second);
                break;
            }
            case YamlEvent::Type::sequence_start:
            case YamlEvent::Type::mapping_start:
                remember_anchor(node->anchor);
                open.push_back(doc.events.size());
                break;
            case YamlEvent::Type::sequence_end:
            case YamlEvent::Type::mapping_end:
                if (!open.empty()) {
                    doc.events[open.back()].set_target(doc.events.size());
                    open.pop_back();
                }
                break;
            default:  // a scalar
                remember_anchor(node->anchor);
                break;
        }
        s.set_texts(doc.arena.store_pair(node->tag, node->value), node->tag.size(),
                    node->value.size());
        push_event(doc.events, s, e.end_mark.index, text.size());
        // Readers refuse anything this deep anyway; stopping here keeps a
        // hostile text from growing the list without bound.
        if (open.size() > kDepthBudget + 1) stop(YamlError::recursion_limit(s.mark));
    }

    if (!doc.pending_error && in_document) {
        // Look past the first document: a further one (even empty) is refused
        // by the readers; a syntax error there is still this text's error.
        Event ev(&parser.p);
        if (!ev.ok) {
            doc.pending_error = parser.error();
        } else if (ev.e.type == YAML_DOCUMENT_START_EVENT) {
            doc.has_second_document = true;
        }
    }
    // With no events and no pending error the text held no node at all; the
    // stream end pushed its end-of-input event above. An empty list with a
    // pending error means the parser stopped before the first node.
    return doc;
}

}  // namespace detail

struct YamlStream::Parser {
    detail::LibyamlParser libyaml;
    explicit Parser(std::string_view text) : libyaml(text) {}
};

YamlStream::YamlStream(std::string_view text) {
    if (text.size() > kMaxDocumentBytes) {
        stopped_ = failed_ = true;
    } else {
        parser_ = std::make_unique<Parser>(text);
    }
}

YamlStream::~YamlStream() = default;

const YamlEvent* YamlStream::at(std::size_t i) {
    if (started_ && i == index_) return stopped_ ? nullptr : &current_;
    if (stopped_ || (started_ && i != index_ + 1) || (!started_ && i != 0)) return nullptr;
    index_ = started_ ? index_ + 1 : 0;
    started_ = true;
    while (true) {
        Event ev(&parser_->libyaml.p);
        if (!ev.ok) {
            stopped_ = failed_ = true;
            return nullptr;
        }
        std::optional<NodeEvent> node = node_event(ev.e);
        if (!node) {
            const auto type = ev.e.type;
            if (type == YAML_STREAM_START_EVENT || type == YAML_DOCUMENT_START_EVENT) continue;
            // A text without a document has nothing this reader can take.
            failed_ = type != YAML_DOCUMENT_END_EVENT;
            stopped_ = true;
            return nullptr;
        }
        texts_.assign(node->tag);
        texts_.append(node->value);
        node->event.set_texts(texts_.empty() ? nullptr : texts_.data(), node->tag.size(),
                              node->value.size());
        current_ = node->event;
        return &current_;
    }
}

bool YamlStream::ends_cleanly() {
    if (failed_ || !stopped_) return false;
    if (!clean_end_) {
        // Past the document's end: the stream's end, not a second document
        // or an error. Pulled once: a second pull would read past it.
        Event ev(&parser_->libyaml.p);
        clean_end_ = ev.ok && ev.e.type == YAML_STREAM_END_EVENT;
    }
    return *clean_end_;
}

YamlDocument parse_document(std::string_view text, TextLifetime lifetime) {
    detail::parse_counter.fetch_add(1, std::memory_order_relaxed);
    std::optional<YamlDocument> simple = detail::read_simple_yaml(text, lifetime);
    YamlDocument doc = simple ? std::move(*simple) : detail::read_with_libyaml(text);
    // The list grows by estimates of the text's density, so it ends near its
    // need; a text whose density changed late may leave more unused, and
    // what is loaded next is sized to the events.
    if (doc.events.capacity() - doc.events.size() > doc.events.size() / 8) {
        doc.events.shrink_to_fit();
    }
    return doc;
}

}  // namespace quorvel::schema
