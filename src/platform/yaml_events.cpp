// libyaml's event parser, through the library opened with dlopen. Only the
// header is used at build time.
#include "platform/yaml_events.hpp"

#include <unistd.h>
#include <yaml.h>

#include <cerrno>
#include <cstdio>

#include "platform/dynlib.hpp"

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

}  // namespace

struct YamlEvents::State {
    const YamlLib* lib = nullptr;
    int fd = -1;
    off_t offset = 0;
    int read_errno = 0;
    bool parser_made = false;
    bool has_event = false;
    yaml_parser_t parser{};
    yaml_event_t event{};

    ~State() {
        if (has_event) lib->event_delete(&event);
        if (parser_made) lib->parser_delete(&parser);
    }

    static int read(void* data, unsigned char* buffer, size_t size, size_t* size_read) {
        auto* state = static_cast<State*>(data);
        for (;;) {
            const ssize_t got = ::pread(state->fd, buffer, size, state->offset);
            if (got < 0) {
                if (errno == EINTR) continue;
                state->read_errno = errno;
                return 0;
            }
            state->offset += got;
            *size_read = static_cast<size_t>(got);
            return 1;
        }
    }

    // The line and column of byte `offset`: the reader names a faulty byte
    // only by its offset. Read again up to it, once, on the way out.
    std::string at_offset(std::size_t offset) const {
        std::size_t line = 1, column = 1;
        unsigned char buffer[64 * 1024];
        for (off_t done = 0; static_cast<std::size_t>(done) < offset;) {
            const std::size_t want = std::min(sizeof buffer, offset - static_cast<std::size_t>(done));
            const ssize_t got = ::pread(fd, buffer, want, done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return " at byte " + std::to_string(offset);
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] == '\n') {
                    ++line;
                    column = 1;
                } else if ((buffer[i] & 0xC0) != 0x80) {
                    ++column;  // a character starts here
                }
            }
            done += got;
        }
        return at(line, column);
    }

    YamlFailure failure() const {
        YamlFailure failed;
        const char* problem = parser.problem ? parser.problem : "unknown error";
        switch (parser.error) {
            case YAML_READER_ERROR:
                if (read_errno != 0) {
                    failed.kind = YamlFailure::Kind::Read;
                    failed.cause = Cause::from_errno(read_errno);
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
};

YamlEvents::YamlEvents(std::unique_ptr<State> state) : state_(std::move(state)) {}
YamlEvents::YamlEvents(YamlEvents&&) noexcept = default;
YamlEvents& YamlEvents::operator=(YamlEvents&&) noexcept = default;
YamlEvents::~YamlEvents() = default;

std::expected<YamlEvents, YamlFailure> YamlEvents::open(int fd) {
    const auto& lib = library_table<YamlLib>();
    if (!lib)
        return std::unexpected(
            YamlFailure{YamlFailure::Kind::Load, Cause(lib.error().display()).caused_by(lib.error().cause()), {}});
    auto state = std::make_unique<State>();
    state->lib = &*lib;
    state->fd = fd;
    if (!lib->parser_initialize(&state->parser))
        return std::unexpected(YamlFailure{YamlFailure::Kind::Syntax, {}, "memory exhausted"});
    state->parser_made = true;
    lib->parser_set_input(&state->parser, &State::read, state.get());
    return YamlEvents(std::move(state));
}

std::expected<YamlEvent, YamlFailure> YamlEvents::next() {
    State& s = *state_;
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
            break;
        case YAML_SEQUENCE_START_EVENT: event.kind = YamlEvent::Kind::SequenceStart; break;
        case YAML_SEQUENCE_END_EVENT: event.kind = YamlEvent::Kind::SequenceEnd; break;
        case YAML_MAPPING_START_EVENT: event.kind = YamlEvent::Kind::MappingStart; break;
        case YAML_MAPPING_END_EVENT: event.kind = YamlEvent::Kind::MappingEnd; break;
        case YAML_ALIAS_EVENT: event.kind = YamlEvent::Kind::Alias; break;
        case YAML_DOCUMENT_START_EVENT: event.kind = YamlEvent::Kind::DocumentStart; break;
        case YAML_DOCUMENT_END_EVENT: event.kind = YamlEvent::Kind::DocumentEnd; break;
        case YAML_STREAM_START_EVENT: event.kind = YamlEvent::Kind::StreamStart; break;
        // After the end the parser answers with no event at all.
        case YAML_STREAM_END_EVENT:
        case YAML_NO_EVENT: event.kind = YamlEvent::Kind::StreamEnd; break;
    }
    return event;
}

YamlFailure YamlEvents::syntax_at(std::string_view what, const YamlEvent& event) {
    return YamlFailure{YamlFailure::Kind::Syntax, {}, std::string(what) + at(event.line, event.column)};
}

}  // namespace lmr::platform
