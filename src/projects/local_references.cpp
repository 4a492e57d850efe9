#include "projects/local_references.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/ascii.hpp"

namespace lmr::projects {

namespace {

constexpr std::string_view kWorkspaces = "workspaces";

// The maps of package.json whose members npm and pnpm install: a root
// project's peers are installed too.
constexpr std::array<std::string_view, 4> kDependencyMaps = {"dependencies", "devDependencies", "optionalDependencies",
                                                             "peerDependencies"};

// The hosts that npm knows a repository on by name, so that
// "git@github.com:user/repo" is that repository and not a path.
constexpr std::array<std::string_view, 5> kGitHosts = {"github.com", "gitlab.com", "bitbucket.org", "gist.github.com",
                                                       "git.sr.ht"};

// The characters beyond ASCII that JavaScript's \s matches, in UTF-8:
// no-break, ogham, the general punctuation spaces, the line and paragraph
// separators, ideographic space and the byte order mark.
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};

// Whether `text` holds a character that JavaScript's \s matches.
bool holds_js_space(std::string_view text) {
    if (text.find_first_of(" \t\n\v\f\r") != std::string_view::npos) return true;
    auto in_text = [text](std::string_view space) { return text.find(space) != std::string_view::npos; };
    return std::ranges::any_of(kUnicodeSpaces, in_text);
}

// npm's test for a scheme: letters and a colon, after an optional "git+"
// ("https:", "git+ssh:", "github:", "npm:").
bool starts_with_scheme(std::string_view spec) {
    const std::size_t start = ascii_lower(spec.substr(0, 4)) == "git+" ? 4 : 0;
    std::size_t end = start;
    while (end < spec.size() && ((spec[end] | 0x20) >= 'a' && (spec[end] | 0x20) <= 'z')) ++end;
    return end > start && end < spec.size() && spec[end] == ':';
}

// npm's reading of a repository given as "user/repo", with an optional
// "#ref": one slash, not first or last, before any "#", and no blank, "@"
// or ":" there, nor a leading ".".
bool is_hosted_shorthand(std::string_view spec) {
    const std::string_view before_ref = spec.substr(0, spec.find('#'));
    const std::size_t slash = spec.find('/');
    if (slash == 0 || slash == std::string_view::npos || spec.starts_with('.')) return false;
    if (holds_js_space(before_ref) || before_ref.find_first_of("@:") != std::string_view::npos) return false;
    if (std::ranges::count(before_ref, '/') > 1) return false;
    return before_ref.size() < spec.size() ? (before_ref.empty() || before_ref.back() != '/') : !spec.ends_with('/');
}

// Whether `spec` names a repository on a known host in the form of an ssh
// address: "git@github.com:user/repo", "x@gitlab.com/user/repo".
bool names_git_host(std::string_view spec) {
    const std::string_view before_ref = spec.substr(0, spec.find('#'));
    const std::string_view authority = before_ref.substr(0, before_ref.find('/'));
    // npm reads a spec with an "@" as an ssh address whose host stands
    // before the first slash, after the user.
    if (spec.find('@') == std::string_view::npos) return false;
    const std::size_t at = authority.rfind('@');
    const std::size_t host_start = at == std::string_view::npos ? 0 : at + 1;
    const std::size_t host_end = std::min(authority.find(':', host_start), authority.size());
    // As written: an ssh address's host is not folded to lower case.
    std::string_view host = authority.substr(host_start, host_end - host_start);
    // What follows the host and its ":" or "/".
    const std::string_view path = before_ref.substr(std::min(before_ref.size(), host_end + 1));
    if (host.starts_with("www.")) host.remove_prefix(4);
    if (std::ranges::find(kGitHosts, host) == kGitHosts.end()) return false;
    // A repository there has a user and a name ("user/repo"); a gist its
    // name alone.
    const std::size_t slash = path.find('/');
    if (host == "gist.github.com") return !path.empty() && slash != 0;
    return slash != 0 && slash != std::string_view::npos && slash + 1 < path.size() && path[slash + 1] != '/';
}

// npm's tarball names: ".tgz", ".tar.gz" or ".tar" at the end, in any case.
bool is_tarball_name(std::string_view spec) {
    const std::string tail = ascii_lower(spec.substr(spec.size() - std::min<std::size_t>(spec.size(), 7)));
    return tail.ends_with(".tgz") || tail.ends_with(".tar.gz") || tail.ends_with(".tar");
}

// JSON events, to the end of the text, so that a fault after the first
// name found still refuses the file.
class JsonScan final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit JsonScan(JsonDocument document) : manifest_(document == JsonDocument::Manifest) {}

    bool found = false;
    std::string failure;

    bool null() override { return value(); }
    bool boolean(bool on) override { return value(on); }
    bool number_integer(number_integer_t number) override { return value(number != 0); }
    bool number_unsigned(number_unsigned_t number) override { return value(number != 0); }
    bool number_float(number_float_t number, const string_t&) override { return value(number != 0); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override {
        found |= is_local_reference(text) || ((key_ == Key::Dependency || key_ == Key::Resolved) && is_path_spec(text));
        return value(!text.empty());
    }
    bool start_object(std::size_t) override {
        const bool map = key_ == Key::Map;
        value(true);
        ++depth_;
        if (map) map_depth_ = depth_;
        return true;
    }
    bool end_object() override {
        if (depth_ == map_depth_) map_depth_ = 0;
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        value(true);
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        found |= name == kWorkspaces || is_local_reference(name);
        if (manifest_) {
            if (depth_ == 1 && std::ranges::find(kDependencyMaps, name) != kDependencyMaps.end()) key_ = Key::Map;
            else key_ = depth_ == map_depth_ ? Key::Dependency : Key::Other;
            return true;
        }
        if (depth_ == map_depth_) root_entry_ = name.empty();
        if (depth_ == 1 && name == "packages") key_ = Key::Map;
        else if (name == "resolved") key_ = Key::Resolved;
        else if (name == "link" && map_depth_ != 0 && depth_ == map_depth_ + 1 && !root_entry_) key_ = Key::Link;
        else key_ = Key::Other;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        failure = error.what();
        return false;
    }

private:
    // What the member whose value comes next is: in a manifest a map of
    // dependencies or one of its members; in a lockfile the map of
    // packages, a package's "link", or a "resolved" anywhere.
    enum class Key : std::uint8_t { Other, Map, Dependency, Link, Resolved };

    // npm's loader takes a package as a link when its "link" is true as
    // JavaScript reads a value: anything but false, 0, "" and null.
    bool value(bool truthy = false) {
        found |= truthy && key_ == Key::Link;
        key_ = Key::Other;
        return true;
    }

    bool manifest_;
    Key key_ = Key::Other;
    std::size_t depth_ = 0;      // arrays and objects open around the next event
    std::size_t map_depth_ = 0;  // the depth inside the map of dependencies or of packages, while in one
    bool root_entry_ = false;    // the package entry open is the lockfile's root project, which is no link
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
    if (ascii_lower(spec.substr(0, 5)) == "file:") return true;
    const char first = spec.front();
    if (first == '.' || first == '/' || first == '\\') return true;
    if (spec.starts_with("~/") || spec.starts_with("~\\")) return true;
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    if (letter && spec.size() >= 2 && spec[1] == ':') return true;
    // What is left is a repository, a URL or an alias ("npm:"), or a
    // registry name, range or tag, unless it holds a slash or names a
    // tarball: npm reads any other such spec as a path, blanks and all.
    if (starts_with_scheme(spec)) return false;
    if (spec.find('/') == std::string_view::npos && !is_tarball_name(spec)) return false;
    return !is_hosted_shorthand(spec) && !names_git_host(spec);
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
    // For each collection open around the event: a sequence, or a mapping
    // whose next node is a key or a value; whether the mapping is a
    // package's resolution, and what its last key was.
    enum Open : std::uint8_t { Sequence, MappingKey, MappingValue };
    enum class Name : std::uint8_t { Other, Resolution, Type };
    struct Level {
        Open open;
        bool resolution = false;
        Name key = Name::Other;
    };
    std::vector<Level> open;
    // Where a node stands in the collection around it.
    struct Place {
        bool key = false;
        bool in_resolution = false;
        Name after = Name::Other;  // for a value, the key it belongs to
    };
    // A node takes its place in the collection around it when it starts, so
    // a mapping knows whether its next scalar is a key once a collection
    // standing as a key (or a value) has ended. `name` is what the node is
    // as a key.
    auto place = [&open](Name name) {
        if (open.empty() || open.back().open == Sequence) return Place{};
        Level& level = open.back();
        if (level.open == MappingKey) {
            level.open = MappingValue;
            level.key = name;
            return Place{true, level.resolution, Name::Other};
        }
        level.open = MappingKey;
        return Place{false, level.resolution, level.key};
    };
    auto name_of = [](std::string_view text) {
        return text == "resolution" ? Name::Resolution : text == "type" ? Name::Type : Name::Other;
    };
    bool found = false;
    for (;;) {
        auto event = events->next();
        if (!event) return std::unexpected(std::move(event.error()));
        switch (event->kind) {
            case Kind::Scalar: {
                const Place at = place(name_of(event->text));
                // pnpm fetches a package whose resolution names a directory
                // from that directory, relative to the lockfile.
                const bool directory =
                    at.in_resolution && (at.key ? event->text == "directory" : at.after == Name::Type && event->text == "directory");
                found |= is_local_reference(event->text) || (at.key && event->text == kWorkspaces) || directory;
                // An alias standing as a key for it counts as the text would.
                if (event->text == kWorkspaces) events->flag_anchor();
                break;
            }
            case Kind::Alias: {
                const Place at = place(Name::Other);
                found |= at.key && event->flagged;
                break;
            }
            case Kind::SequenceStart:
            case Kind::MappingStart: {
                const Place at = place(Name::Other);
                const bool mapping = event->kind == Kind::MappingStart;
                open.push_back({mapping ? MappingKey : Sequence, mapping && !at.key && at.after == Name::Resolution});
                break;
            }
            case Kind::SequenceEnd:
            case Kind::MappingEnd: open.pop_back(); break;
            case Kind::StreamEnd: return found;
            case Kind::DocumentStart:
            case Kind::StreamStart:
            case Kind::DocumentEnd: break;
        }
    }
}

}  // namespace lmr::projects
