// libyaml's event parser, through the library opened with dlopen. Only the
// header is used at build time.
#include "platform/yaml_events.hpp"

#include <unistd.h>
#include <yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/dynlib.hpp"
#include "platform/flagged_texts.hpp"
#include "platform/unique_fd.hpp"
#include "platform/yaml_text.hpp"

namespace lmr::platform {

namespace {

struct YamlLib {
    decltype(&yaml_parser_initialize) parser_initialize = nullptr;
    decltype(&yaml_parser_delete) parser_delete = nullptr;
    decltype(&yaml_parser_set_input) parser_set_input = nullptr;
    decltype(&yaml_parser_parse) parser_parse = nullptr;
    decltype(&yaml_event_delete) event_delete = nullptr;

    static constexpr std::string_view kWhat = "libyaml";
    static constexpr const char* kSoname = "libyaml-0.so.2";
    static constexpr auto symbols() {
        return std::tuple{
            Symbol{&YamlLib::parser_initialize, "yaml_parser_initialize"},
            Symbol{&YamlLib::parser_delete, "yaml_parser_delete"},
            Symbol{&YamlLib::parser_set_input, "yaml_parser_set_input"},
            Symbol{&YamlLib::parser_parse, "yaml_parser_parse"},
            Symbol{&YamlLib::event_delete, "yaml_event_delete"},
        };
    }
};

std::string at(std::size_t line, std::size_t column) {
    return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string at(const yaml_mark_t& mark) { return at(mark.line + 1, mark.column + 1); }

std::string_view name(const yaml_char_t* anchor) {
    return anchor ? std::string_view(reinterpret_cast<const char*>(anchor)) : std::string_view();
}

}  // namespace

struct YamlEvents::State {
    const YamlLib* lib = nullptr;
    // The stream is the first `size` bytes of the file open as `fd`, or
    // `text` when there is no file.
    int fd = -1;
    int copy_to = -1;
    std::string_view text;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    int read_errno = 0;
    std::optional<Cause> copy_failure;
    const YamlEncoding encoding;
    YamlDirectiveGuard guard;
    std::optional<YamlDirectiveGuard::Refusal> refused_directive;
    // A refusal of the reader's own, given again to a caller that asks on.
    std::optional<YamlFailure> refused;
    std::size_t anchors = 0;  // the document's so far
    // The anchors of the document so far, each with its flag. An anchor
    // given again names the newer node.
    FlaggedTexts anchor_flags;
    // The anchor of the event given last, or for a collection's end the
    // collection's, and whether there is one.
    FlaggedTexts::Key last_anchor;
    bool has_last_anchor = false;
    // A scalar's anchor not yet in anchor_flags, with its mark: only an
    // alias reads the table, so the digest of an anchor is put off until
    // an alias comes, or another anchor (which goes in after it), and a
    // document of a few anchors and no alias (many small documents in a
    // row) takes none. Only short anchors wait, so that what is held is
    // small; a long one goes in at once. Where the anchor given last is
    // this one (last_is_pending), a mark goes to it.
    static constexpr std::size_t kMaxPendingAnchor = 64;
    char pending[kMaxPendingAnchor];
    std::size_t pending_size = 0;
    std::uint8_t pending_mark = 0;
    bool has_pending = false;
    bool last_is_pending = false;
    // The anchor of each collection open, where it has one.
    struct OpenAnchor {
        FlaggedTexts::Key key;
        bool given = false;
    };
    OpenAnchor open_anchors[kMaxNesting];
    bool fill_tags = true;
    std::size_t depth = 0;    // collections open around the next event
    bool parser_made = false;
    bool has_event = false;
    yaml_parser_t parser{};
    yaml_event_t event{};

    explicit State(YamlEncoding stream) : encoding(stream), guard(stream) {}
    ~State() {
        if (has_event) lib->event_delete(&event);
        if (parser_made) lib->parser_delete(&parser);
    }

    // Up to `want` bytes of the stream from `at` into `buffer`: how many,
    // or -1 with errno.
    ssize_t read_at(char* buffer, std::size_t want, std::uint64_t at) const {
        if (fd < 0) {
            const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(want, size - at));
            std::copy_n(text.data() + at, got, buffer);
            return static_cast<ssize_t>(got);
        }
        ssize_t got;
        while ((got = ::pread(fd, buffer, want, static_cast<off_t>(at))) < 0 && errno == EINTR) {
        }
        return got;
    }

    // The first line the parser may still take a directive from: where its
    // scanner stands, or a directive it has read but not yet taken.
    std::uint64_t parser_line() const {
        std::uint64_t line = parser.mark.line;
        for (const yaml_token_t* token = parser.tokens.head; token != parser.tokens.tail; ++token)
            if (is_directive(*token)) line = std::min<std::uint64_t>(line, token->start_mark.line);
        return line;
    }

    // A collection ends: its anchor, where it has one, is the one a mark
    // given now goes to.
    void end_collection() {
        const OpenAnchor& ended = open_anchors[--depth];
        last_anchor = ended.key;
        has_last_anchor = ended.given;
        last_is_pending = false;
    }

    // The anchor put off goes into the table, before anything that reads
    // it or follows it.
    void put_pending() {
        if (!has_pending) return;
        has_pending = false;
        anchor_flags.set(std::string_view(pending, pending_size), pending_mark);
    }

    // A node's anchor: put off where it is a scalar's and short, else
    // given its digest now.
    void anchor_given(std::string_view anchor, bool scalar) {
        put_pending();
        has_last_anchor = true;
        if (scalar && anchor.size() <= kMaxPendingAnchor) {
            std::copy_n(anchor.data(), anchor.size(), pending);
            pending_size = anchor.size();
            pending_mark = 0;
            has_pending = true;
            last_is_pending = true;
            return;
        }
        last_is_pending = false;
        last_anchor = FlaggedTexts::key_of(anchor);
        anchor_flags.set(last_anchor, 0);
    }

    static bool is_directive(const yaml_token_t& token) {
        return token.type == YAML_VERSION_DIRECTIVE_TOKEN || token.type == YAML_TAG_DIRECTIVE_TOKEN;
    }

    // Fills `buffer` with the next bytes, up to the size the file had when
    // it was opened. The directives are bounded before the parser has them,
    // so it never compares more of them, nor copies longer ones, than the
    // guard lets through.
    static int read(void* data, unsigned char* buffer, size_t size, size_t* size_read) {
        auto* state = static_cast<State*>(data);
        state->guard.passed(state->parser_line());
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, state->size - state->offset));
        const ssize_t got = want == 0 ? 0 : state->read_at(reinterpret_cast<char*>(buffer), want, state->offset);
        if (got < 0) {
            state->read_errno = errno;
            return 0;
        }
        const std::string_view piece(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
        if (auto refused = state->guard.read(piece, state->offset)) {
            state->refused_directive = refused;
            return 0;
        }
        if (state->copy_to >= 0) {
            if (auto copied = write_all(state->copy_to, piece); !copied) {
                state->copy_failure = std::move(copied.error());
                return 0;
            }
        }
        state->offset += static_cast<std::uint64_t>(got);
        *size_read = static_cast<size_t>(got);
        return 1;
    }

    // The line and column of byte `offset`: the reader names a faulty byte
    // only by its offset. Read again up to it, once, on the way out.
    std::string at_offset(std::uint64_t offset) const {
        YamlPlace place(encoding);
        if (fd < 0) {
            place.read(text.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(offset, text.size()))));
            return at(place.line(), place.column());
        }
        char buffer[64 * 1024];
        for (std::uint64_t done = 0; done < offset;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, offset - done));
            const ssize_t got = read_at(buffer, want, done);
            if (got <= 0) return " at byte " + std::to_string(offset);
            place.read(std::string_view(buffer, static_cast<std::size_t>(got)));
            done += static_cast<std::uint64_t>(got);
        }
        return at(place.line(), place.column());
    }

    YamlFailure directive_failure(const YamlDirectiveGuard::Refusal& refusal) const {
        YamlFailure failed;
        failed.description = refusal.bound == YamlDirectiveGuard::Refusal::Bound::Count
                                 ? "more than " + std::to_string(YamlDirectiveGuard::kMaxDirectives) + " directives before a document"
                                 : "directive longer than " + std::to_string(YamlDirectiveGuard::kMaxDirectiveLength) + " characters";
        failed.description += at_offset(refusal.offset);
        return failed;
    }

    YamlFailure failure() const {
        YamlFailure failed;
        const char* problem = parser.problem ? parser.problem : "unknown error";
        switch (parser.error) {
            case YAML_READER_ERROR:
                if (refused_directive) return directive_failure(*refused_directive);
                if (read_errno != 0) {
                    failed.kind = YamlFailure::Kind::Read;
                    failed.cause = Cause::from_errno(read_errno);
                    return failed;
                }
                if (copy_failure) {
                    failed.kind = YamlFailure::Kind::Copy;
                    failed.cause = *copy_failure;
                    return failed;
                }
                failed.description = problem;
                if (parser.problem_value != -1) {
                    char value[16];
                    std::snprintf(value, sizeof value, " (#x%02X)", static_cast<unsigned>(parser.problem_value));
                    failed.description += value;
                }
                failed.description += at_offset(parser.problem_offset);
                return failed;
            case YAML_MEMORY_ERROR:
                failed.description = "memory exhausted";
                return failed;
            default:
                if (parser.context) failed.description = std::string(parser.context) + at(parser.context_mark) + ": ";
                failed.description += std::string(problem) + at(parser.problem_mark);
                return failed;
        }
    }

    // Made once the stream's first bytes have named its encoding.
    static std::expected<std::unique_ptr<State>, YamlFailure> make(std::string_view head) {
        const auto& lib = library_table<YamlLib>();
        if (!lib)
            return std::unexpected(
                YamlFailure{YamlFailure::Kind::Load, Cause(lib.error().display()).caused_by(lib.error().cause()), {}});
        // The encoding is the reader's to decide from the first bytes; the
        // places and the directive count read the stream the same way.
        auto state = std::make_unique<State>(YamlEncoding::of(head));
        state->lib = &*lib;
        if (!lib->parser_initialize(&state->parser))
            return std::unexpected(YamlFailure{YamlFailure::Kind::Syntax, {}, "memory exhausted"});
        state->parser_made = true;
        return state;
    }
};

YamlEvents::YamlEvents(std::unique_ptr<State> state) : state_(std::move(state)) {}
YamlEvents::YamlEvents(YamlEvents&&) noexcept = default;
YamlEvents& YamlEvents::operator=(YamlEvents&&) noexcept = default;
YamlEvents::~YamlEvents() = default;

std::expected<YamlEvents, YamlFailure> YamlEvents::open(int fd, std::uint64_t size, int copy_to) {
    char head[3];
    ssize_t got;
    while ((got = ::pread(fd, head, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, size)), 0)) < 0) {
        if (errno != EINTR) return std::unexpected(YamlFailure{YamlFailure::Kind::Read, Cause::from_errno(errno), {}});
    }
    auto state = State::make(std::string_view(head, static_cast<std::size_t>(got)));
    if (!state) return std::unexpected(std::move(state.error()));
    (*state)->fd = fd;
    (*state)->copy_to = copy_to;
    (*state)->size = size;
    (*state)->lib->parser_set_input(&(*state)->parser, &State::read, state->get());
    return YamlEvents(std::move(*state));
}

std::expected<YamlEvents, YamlFailure> YamlEvents::open(std::string_view text) {
    auto state = State::make(text.substr(0, 3));
    if (!state) return std::unexpected(std::move(state.error()));
    (*state)->text = text;
    (*state)->size = text.size();
    (*state)->lib->parser_set_input(&(*state)->parser, &State::read, state->get());
    return YamlEvents(std::move(*state));
}

std::expected<YamlEvent, YamlFailure> YamlEvents::next() {
    State& s = *state_;
    if (s.refused) return std::unexpected(*s.refused);
    s.has_last_anchor = false;
    if (s.has_event) {
        s.lib->event_delete(&s.event);
        s.has_event = false;
    }
    if (!s.lib->parser_parse(&s.parser, &s.event)) return std::unexpected(s.failure());
    s.has_event = true;
    YamlEvent event;
    event.line = s.event.start_mark.line + 1;
    event.column = s.event.start_mark.column + 1;
    switch (s.event.type) {
        case YAML_SCALAR_EVENT:
            event.kind = YamlEvent::Kind::Scalar;
            event.text = std::string_view(reinterpret_cast<const char*>(s.event.data.scalar.value), s.event.data.scalar.length);
            event.anchor = name(s.event.data.scalar.anchor);
            if (s.fill_tags) event.tag = name(s.event.data.scalar.tag);
            event.plain = s.event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
            break;
        case YAML_SEQUENCE_START_EVENT:
            event.kind = YamlEvent::Kind::SequenceStart;
            event.anchor = name(s.event.data.sequence_start.anchor);
            break;
        case YAML_SEQUENCE_END_EVENT:
            event.kind = YamlEvent::Kind::SequenceEnd;
            s.end_collection();
            break;
        case YAML_MAPPING_START_EVENT:
            event.kind = YamlEvent::Kind::MappingStart;
            event.anchor = name(s.event.data.mapping_start.anchor);
            break;
        case YAML_MAPPING_END_EVENT:
            event.kind = YamlEvent::Kind::MappingEnd;
            s.end_collection();
            break;
        case YAML_ALIAS_EVENT: {
            event.kind = YamlEvent::Kind::Alias;
            event.anchor = name(s.event.data.alias.anchor);
            s.put_pending();
            const auto named = s.anchor_flags.find(event.anchor);
            if (!named) {
                s.refused = syntax_at("found undefined alias", event);
                return std::unexpected(*s.refused);
            }
            event.mark = *named;
            return event;  // an alias names an anchor, and gives none
        }
        case YAML_DOCUMENT_START_EVENT:
            event.kind = YamlEvent::Kind::DocumentStart;
            s.anchors = 0;
            s.has_pending = false;
            s.anchor_flags.clear();
            break;
        case YAML_DOCUMENT_END_EVENT:
            event.kind = YamlEvent::Kind::DocumentEnd;
            // A document that ends where a directive stands, "..." or not:
            // the parser takes it and the lines after it as the next
            // document's directives once it is asked on.
            if (s.parser.tokens.head != s.parser.tokens.tail && State::is_directive(*s.parser.tokens.head)) {
                if (auto refusal = s.guard.directives_from(s.parser.tokens.head->start_mark.line)) {
                    s.refused = s.directive_failure(*refusal);
                    return std::unexpected(*s.refused);
                }
            }
            break;
        case YAML_STREAM_START_EVENT: event.kind = YamlEvent::Kind::StreamStart; break;
        // After the end the parser answers with no event at all.
        case YAML_STREAM_END_EVENT:
        case YAML_NO_EVENT: event.kind = YamlEvent::Kind::StreamEnd; break;
    }
    const bool collection = event.kind == YamlEvent::Kind::SequenceStart || event.kind == YamlEvent::Kind::MappingStart;
    if (collection && s.depth == kMaxNesting) {
        s.refused = syntax_at("nesting deeper than " + std::to_string(kMaxNesting) + " levels", event);
        return std::unexpected(*s.refused);
    }
    if (!event.anchor.empty()) {
        // A reader that keeps each anchor's node keeps as many as the
        // document gives, whatever its size.
        if (++s.anchors > kMaxAnchors) {
            s.refused = syntax_at("more than " + std::to_string(kMaxAnchors) + " anchors in a document", event);
            return std::unexpected(*s.refused);
        }
        s.anchor_given(event.anchor, event.kind == YamlEvent::Kind::Scalar);
    }
    if (collection) s.open_anchors[s.depth++] = {s.last_anchor, s.has_last_anchor};
    return event;
}

void YamlEvents::flag_anchor(std::uint8_t mark) {
    State& s = *state_;
    if (!s.has_last_anchor) return;
    if (s.last_is_pending) {
        s.pending_mark = mark;
        return;
    }
    // A collection's anchor given again inside it: what was given inside
    // goes in first, and the collection's mark over it.
    s.put_pending();
    s.anchor_flags.set(s.last_anchor, mark);
}

void YamlEvents::tags_on_demand() { state_->fill_tags = false; }

std::string_view YamlEvents::scalar_tag() const {
    const State& s = *state_;
    return s.has_event && s.event.type == YAML_SCALAR_EVENT ? name(s.event.data.scalar.tag) : std::string_view();
}

YamlFailure YamlEvents::syntax_at(std::string_view what, const YamlEvent& event) {
    return YamlFailure{YamlFailure::Kind::Syntax, {}, std::string(what) + at(event.line, event.column)};
}

}  // namespace lmr::platform
