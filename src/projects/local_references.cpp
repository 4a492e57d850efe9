#include "projects/local_references.hpp"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace lmr::projects {

namespace {

constexpr std::string_view kWorkspaces = "workspaces";

// The YAML reader checks every open flow collection at each token, so a text
// costs its tokens times its nesting: 10 MB of sequences nested 64 deep
// already cost three times what a flat one does, and one nested 10 million
// deep would run for hours. A lockfile nests six or seven levels.
constexpr std::size_t kMaxYamlNesting = 64;

// JSON events: parsing stops at the first name found (a handler that
// answers false), so `found` tells a stop from a failure.
class JsonScan final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool found = false;
    std::string failure;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool string(string_t& text) override { return !(found = is_local_reference(text)); }
    bool key(string_t& name) override { return !(found = name == kWorkspaces || is_local_reference(name)); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        failure = error.what();
        return false;
    }
};

}  // namespace

bool is_local_reference(std::string_view text) {
    return text.starts_with("file:") || text.starts_with("link:") || text.starts_with("workspace:");
}

std::expected<bool, std::string> json_names_local_package(std::string_view text) {
    JsonScan scan;
    nlohmann::json::sax_parse(text, &scan);
    if (scan.found) return true;
    if (!scan.failure.empty()) return std::unexpected(std::move(scan.failure));
    return false;
}

std::expected<bool, platform::YamlFailure> yaml_names_local_package(int fd) {
    using Kind = platform::YamlEvent::Kind;
    auto events = platform::YamlEvents::open(fd);
    if (!events) return std::unexpected(std::move(events.error()));
    // One byte for each collection open around the event: a sequence, or a
    // mapping whose next node is a key or a value.
    enum Open : std::uint8_t { Sequence, MappingKey, MappingValue };
    std::vector<Open> open;
    // A node takes its place in the collection around it when it starts, so
    // a mapping knows whether its next scalar is a key once a collection
    // standing as a key (or a value) has ended.
    auto place = [&open]() {
        if (open.empty() || open.back() == Sequence) return false;
        const bool key = open.back() == MappingKey;
        open.back() = key ? MappingValue : MappingKey;
        return key;
    };
    for (;;) {
        auto event = events->next();
        if (!event) return std::unexpected(std::move(event.error()));
        switch (event->kind) {
            case Kind::Scalar: {
                const bool key = place();
                if (is_local_reference(event->text) || (key && event->text == kWorkspaces)) return true;
                break;
            }
            case Kind::Alias: place(); break;
            case Kind::SequenceStart:
            case Kind::MappingStart:
                place();
                if (open.size() == kMaxYamlNesting)
                    return std::unexpected(platform::YamlEvents::syntax_at(
                        "nesting deeper than " + std::to_string(kMaxYamlNesting) + " levels", *event));
                open.push_back(event->kind == Kind::SequenceStart ? Sequence : MappingKey);
                break;
            case Kind::SequenceEnd:
            case Kind::MappingEnd: open.pop_back(); break;
            case Kind::StreamEnd: return false;
            case Kind::StreamStart:
            case Kind::DocumentStart:
            case Kind::DocumentEnd: break;
        }
    }
}

}  // namespace lmr::projects
