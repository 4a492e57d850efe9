#include "projects/local_references.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/flagged_texts.hpp"

namespace lmr::projects {

namespace {

constexpr std::string_view kWorkspaces = "workspaces";

// The maps of package.json whose members npm and pnpm install.
constexpr std::array<std::string_view, 3> kDependencyMaps = {"dependencies", "devDependencies", "optionalDependencies"};

// The YAML reader checks every open flow collection at each token, so a text
// costs its tokens times its nesting: 10 MB of sequences nested 64 deep
// already cost three times what a flat one does, and one nested 10 million
// deep would run for hours. A lockfile nests six or seven levels.
constexpr std::size_t kMaxYamlNesting = 64;

// JSON events, to the end of the text, so that a fault after the first
// name found still refuses the file.
class JsonScan final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit JsonScan(JsonDocument document) : manifest_(document == JsonDocument::Manifest) {}

    bool found = false;
    std::string failure;

    bool null() override { return value(); }
    bool boolean(bool on) override {
        found |= on && key_ == Key::Link;
        return value();
    }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override {
        found |= is_local_reference(text) || (key_ == Key::Dependency && is_path_spec(text));
        return value();
    }
    bool start_object(std::size_t) override {
        const bool dependencies = key_ == Key::DependencyMap;
        value();
        ++depth_;
        if (dependencies) dependencies_depth_ = depth_;
        return true;
    }
    bool end_object() override {
        if (depth_ == dependencies_depth_) dependencies_depth_ = 0;
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        value();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        found |= name == kWorkspaces || is_local_reference(name);
        if (!manifest_) {
            key_ = name == "link" ? Key::Link : Key::Other;
        } else if (depth_ == 1 && std::ranges::find(kDependencyMaps, name) != kDependencyMaps.end()) {
            key_ = Key::DependencyMap;
        } else {
            key_ = depth_ == dependencies_depth_ ? Key::Dependency : Key::Other;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        failure = error.what();
        return false;
    }

private:
    // What the member whose value comes next is.
    enum class Key : std::uint8_t { Other, DependencyMap, Dependency, Link };

    bool value() {
        key_ = Key::Other;
        return true;
    }

    bool manifest_;
    Key key_ = Key::Other;
    std::size_t depth_ = 0;               // arrays and objects open around the next event
    std::size_t dependencies_depth_ = 0;  // the depth inside a dependency map, while in one
};

// The JSON reader takes a NUL byte between tokens for the end of the text,
// so a value followed by one and by anything at all reads as that value
// alone. A NUL anywhere else is a fault it reports, so after a reading
// that succeeded the first NUL stands where the end was taken.
std::string nul_after_the_value(std::string_view text, std::size_t at) {
    const std::string_view before = text.substr(0, at);
    const std::size_t line_start = before.rfind('\n') + 1;  // 0 when there is none
    return "parse error at line " + std::to_string(std::ranges::count(before, '\n') + 1) + ", column " +
           std::to_string(at - line_start + 1) + ": unexpected NUL byte; expected end of input";
}

}  // namespace

bool is_local_reference(std::string_view text) {
    return text.starts_with("file:") || text.starts_with("link:") || text.starts_with("workspace:");
}

bool is_path_spec(std::string_view spec) {
    if (spec.empty()) return false;
    const char first = spec.front();
    if (first == '.' || first == '/' || first == '\\') return true;
    if (spec.starts_with("~/") || spec.starts_with("~\\")) return true;
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    return letter && spec.size() >= 2 && spec[1] == ':';
}

std::expected<bool, std::string> json_names_local_package(std::string_view text, JsonDocument document) {
    JsonScan scan(document);
    nlohmann::json::sax_parse(text, &scan);
    if (!scan.failure.empty()) return std::unexpected(std::move(scan.failure));
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        return std::unexpected(nul_after_the_value(text, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data())));
    return scan.found;
}

std::expected<bool, platform::YamlFailure> yaml_names_local_package(int fd, std::uint64_t size, int copy_to) {
    using Kind = platform::YamlEvent::Kind;
    auto events = platform::YamlEvents::open(fd, size, copy_to);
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
    // The anchors of the document so far, each with whether its node is
    // the scalar "workspaces". An anchor given again names the newer node.
    platform::FlaggedTexts anchors;
    auto anchor = [&anchors](const platform::YamlEvent& event, bool workspaces) {
        if (!event.anchor.empty()) anchors.set(event.anchor, workspaces);
    };
    bool found = false;
    for (;;) {
        auto event = events->next();
        if (!event) return std::unexpected(std::move(event.error()));
        switch (event->kind) {
            case Kind::Scalar: {
                const bool key = place();
                found |= is_local_reference(event->text) || (key && event->text == kWorkspaces);
                anchor(*event, event->text == kWorkspaces);
                break;
            }
            case Kind::Alias: {
                const bool key = place();
                const auto named = anchors.find(event->anchor);
                if (!named) return std::unexpected(platform::YamlEvents::syntax_at("found undefined alias", *event));
                found |= key && *named;
                break;
            }
            case Kind::SequenceStart:
            case Kind::MappingStart:
                place();
                if (open.size() == kMaxYamlNesting)
                    return std::unexpected(platform::YamlEvents::syntax_at(
                        "nesting deeper than " + std::to_string(kMaxYamlNesting) + " levels", *event));
                open.push_back(event->kind == Kind::SequenceStart ? Sequence : MappingKey);
                anchor(*event, false);
                break;
            case Kind::SequenceEnd:
            case Kind::MappingEnd: open.pop_back(); break;
            case Kind::DocumentStart: anchors.clear(); break;
            case Kind::StreamEnd: return found;
            case Kind::StreamStart:
            case Kind::DocumentEnd: break;
        }
    }
}

}  // namespace lmr::projects
