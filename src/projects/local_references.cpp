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

// The schemes that name a repository on a host by its own name.
constexpr std::array<std::string_view, 5> kHostSchemes = {"github:", "gitlab:", "bitbucket:", "gist:", "sourcehut:"};

// The schemes npm takes an address of a repository on each host with.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kHostProtocols = {{
    {"github.com", " git: http: git+ssh: git+https: ssh: https: "},
    {"bitbucket.org", " git+ssh: git+https: ssh: https: "},
    {"gitlab.com", " git+ssh: git+https: ssh: https: "},
    {"gist.github.com", " git: git+ssh: git+https: ssh: https: "},
    {"git.sr.ht", " git+ssh: https: "},
}};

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

// The segments of `path` between its slashes.
std::vector<std::string_view> segments_of(std::string_view path) {
    std::vector<std::string_view> segments;
    for (std::size_t at = 0;;) {
        const std::size_t slash = path.find('/', at);
        segments.push_back(path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
        if (slash == std::string_view::npos) return segments;
        at = slash + 1;
    }
}

std::string_view without_git(std::string_view name) { return name.ends_with(".git") ? name.substr(0, name.size() - 4) : name; }

// Whether `path` (past the host, before any "#") is a repository as npm
// reads one on `host`: a user and a name, less what each host serves as
// something else (a tree path on one, an archive or a file on others).
bool is_repository_path(std::string_view host, std::string_view path) {
    const auto segments = segments_of(path);
    auto at = [&segments](std::size_t i) { return i < segments.size() ? segments[i] : std::string_view(); };
    const std::string_view user = at(0), project = without_git(at(1)), aux = at(2);
    if (host == "github.com") return (aux.empty() || aux == "tree") && !user.empty() && !project.empty();
    if (host == "bitbucket.org") return aux != "get" && !user.empty() && !project.empty();
    if (host == "git.sr.ht") return aux != "archive" && !user.empty() && !project.empty();
    if (host == "gist.github.com") return aux != "raw" && !(user.empty() && at(1).empty());
    if (host == "gitlab.com") {
        if (path.find("/-/") != std::string_view::npos || path.find("/archive.tar.gz") != std::string_view::npos) return false;
        // Every segment but the last is the user (a group and subgroups).
        return segments.size() >= 2 && !without_git(segments.back()).empty() && !(segments.size() == 2 && segments[0].empty());
    }
    return false;
}

// The ends a URL's reader trims (controls and blanks of ASCII) and the tabs
// and line ends it drops anywhere, as npm's reader of repository addresses
// reads a spec through it.
std::string as_url_reads(std::string_view spec) {
    while (!spec.empty() && static_cast<unsigned char>(spec.front()) <= 0x20) spec.remove_prefix(1);
    while (!spec.empty() && static_cast<unsigned char>(spec.back()) <= 0x20) spec.remove_suffix(1);
    std::string read;
    for (const char c : spec)
        if (c != '\t' && c != '\n' && c != '\r') read += c;
    return read;
}

// Whether `spec` names a repository on a known host in the form of an ssh
// address: "git@github.com:user/repo", "x@gitlab.com/user/repo".
bool names_git_host(std::string_view written) {
    // npm reads a spec with an "@" as an ssh address whose host stands
    // before the first slash, after the user, read as a URL is.
    if (written.find('@') == std::string_view::npos) return false;
    const std::string read = as_url_reads(written);
    const std::string_view spec = read;
    const std::string_view before_ref = spec.substr(0, spec.find('#'));
    const std::string_view authority = before_ref.substr(0, before_ref.find('/'));
    const std::size_t at = authority.rfind('@');
    const std::size_t host_start = at == std::string_view::npos ? 0 : at + 1;
    const std::size_t colon = authority.find(':', host_start);
    const std::size_t host_end = std::min(colon, authority.size());
    // With the ":" after the host taken for a "/", a "//" anywhere leaves
    // npm no address it can read.
    if (colon != std::string_view::npos) {
        std::string corrected(spec);
        corrected[colon] = '/';
        if (corrected.find("//") != std::string::npos) return false;
    }
    // As written: an ssh address's host is not folded to lower case.
    std::string_view host = authority.substr(host_start, host_end - host_start);
    // What follows the host and its ":" or "/".
    const std::string_view path = before_ref.substr(std::min(before_ref.size(), host_end + 1));
    if (host.starts_with("www.")) host.remove_prefix(4);
    return is_repository_path(host, path);
}

// Whether a spec with blanks before its scheme names a repository, as npm
// reads it once those are trimmed: a host's own scheme ("github:a/b"), or
// an address of a repository on a known host ("https://github.com/a/b").
// Without the blanks npm takes it as a URL before it asks.
bool names_repository_past_blanks(std::string_view spec) {
    const std::string read = as_url_reads(spec);
    if (read.size() == spec.size() || !starts_with_scheme(read)) return false;
    const std::string scheme = ascii_lower(std::string_view(read).substr(0, read.find(':') + 1));
    if (std::ranges::find(kHostSchemes, scheme) != kHostSchemes.end()) return true;
    const std::string_view rest = std::string_view(read).substr(scheme.size());
    if (!rest.starts_with("//")) return false;
    std::string address(rest.substr(2, rest.find('#') == std::string_view::npos ? std::string_view::npos : rest.find('#') - 2));
    // A port that is no number leaves no URL; npm then reads the last ":"
    // after the user as a "/" ("https://github.com:user/repo").
    const auto port_is_number = [](std::string_view authority) {
        const std::size_t colon = authority.find(':', authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@'));
        return colon == std::string_view::npos ||
               std::ranges::all_of(authority.substr(colon + 1), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!port_is_number(std::string_view(address).substr(0, address.find('/')))) {
        const std::size_t colon = address.rfind(':');
        const std::size_t at = address.rfind('@');
        if (at != std::string::npos && at > colon) return false;
        address[colon] = '/';
        if (!port_is_number(std::string_view(address).substr(0, address.find('/')))) return false;
    }
    const std::size_t slash = address.find('/');
    std::string_view authority = std::string_view(address).substr(0, slash);
    authority.remove_prefix(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    std::string host = ascii_lower(authority.substr(0, authority.find(':')));
    if (host.starts_with("www.")) host.erase(0, 4);
    const auto known = std::ranges::find_if(kHostProtocols, [&](const auto& entry) { return entry.first == host; });
    if (known == kHostProtocols.end() || known->second.find(" " + scheme + " ") == std::string_view::npos) return false;
    return slash != std::string::npos && is_repository_path(host, std::string_view(address).substr(slash + 1));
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
        const bool spec = key_ == Key::Dependency || key_ == Key::Resolved || key_ == Key::Version ||
                          (overrides_depth_ != 0 && !text.starts_with('$'));
        found |= is_local_reference(text) || (spec && is_path_spec(text));
        return value(!text.empty());
    }
    bool start_object(std::size_t) override {
        const Key key = key_;
        value(true);
        ++depth_;
        if (key == Key::Map) map_depth_ = depth_;
        if (key == Key::Overrides) overrides_depth_ = depth_;
        if (key == Key::Tree) tree_depth_ = depth_;
        return true;
    }
    bool end_object() override {
        if (depth_ == map_depth_) map_depth_ = 0;
        if (depth_ == overrides_depth_) overrides_depth_ = 0;
        // Back to the map of packages the one ending was nested in.
        if (depth_ == tree_depth_) tree_depth_ = tree_depth_ > 2 ? tree_depth_ - 2 : 0;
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
            else if (depth_ == 1 && name == "overrides") key_ = Key::Overrides;
            else key_ = depth_ == map_depth_ ? Key::Dependency : Key::Other;
            return true;
        }
        if (depth_ == map_depth_) root_entry_ = name.empty();
        // The tree of an older lockfile: "dependencies" of the root and of
        // each package in it.
        const bool in_tree_entry = tree_depth_ != 0 && depth_ == tree_depth_ + 1;
        if (depth_ == 1 && name == "packages") key_ = Key::Map;
        else if ((depth_ == 1 || in_tree_entry) && name == "dependencies") key_ = Key::Tree;
        else if (in_tree_entry && name == "version") key_ = Key::Version;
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
    // dependencies or one of its members, or the overrides; in a lockfile
    // the map of packages, a package's "link", a "resolved" anywhere, or in
    // the tree of an older one a map of packages or a package's "version",
    // which npm installs from as it would from a spec.
    enum class Key : std::uint8_t { Other, Map, Dependency, Link, Resolved, Overrides, Tree, Version };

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
    // The depth inside the overrides, while in them: every text there but a
    // "$name" reference is a spec npm installs in place of a package's own,
    // at any nesting ("." holding the spec of a package whose dependencies
    // are overridden below it).
    std::size_t overrides_depth_ = 0;
    // The depth inside the innermost map of an older lockfile's tree of
    // packages, while in one; each nested one two levels below the last.
    std::size_t tree_depth_ = 0;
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

// What pnpm's reader of the lockfile makes of a package's resolution: a
// mapping that names a directory by a "directory" key or a "type" of
// "directory", its merge keys ("<<: *base", "<<: [*a, *b]", "<<: {...}")
// applied as that reader applies them: a key of the mapping's own over any
// merged, an earlier source over a later one. An alias stands for what its
// anchor named when it was given: the reader marks each anchor it will need
// (a scalar it would take as a key, what a collection holds) and reads the
// mark where the alias stands.
class YamlScan {
public:
    explicit YamlScan(platform::YamlEvents& events) : events_(events) {}

    bool found = false;

    void take(const platform::YamlEvent& event) {
        using Kind = platform::YamlEvent::Kind;
        switch (event.kind) {
            case Kind::Scalar: scalar(event); break;
            case Kind::Alias: alias(event.mark); break;
            case Kind::SequenceStart:
            case Kind::MappingStart: start(event.kind == Kind::MappingStart, !event.anchor.empty()); break;
            case Kind::SequenceEnd:
            case Kind::MappingEnd: end(); break;
            case Kind::DocumentStart:
            case Kind::StreamStart:
            case Kind::DocumentEnd:
            case Kind::StreamEnd: break;
        }
    }

private:
    enum class Name : std::uint8_t { Other, Resolution, Type, Directory, Merge };
    enum class TypeIs : std::uint8_t { Absent, Directory, Other };
    // What a mapping holds of a resolution, or a list of them merged.
    struct Holds {
        bool directory_key = false;
        TypeIs type = TypeIs::Absent;
        // `later` merged below what is held: a type held stays.
        void merge(const Holds& later) {
            directory_key |= later.directory_key;
            if (type == TypeIs::Absent) type = later.type;
        }
        bool names_directory() const { return directory_key || type == TypeIs::Directory; }
    };
    // The marks an anchor is given: the scalars the reader takes as keys or
    // values, and for a collection what it holds.
    static constexpr std::uint8_t kWorkspacesMark = 1, kResolutionMark = 2, kTypeMark = 3, kDirectoryMark = 4;
    static constexpr std::uint8_t kCollectionMark = 16, kMappingMark = 8, kDirectoryKeyMark = 4;
    static std::uint8_t mark_of(bool mapping, const Holds& holds) {
        return static_cast<std::uint8_t>(kCollectionMark | (mapping ? kMappingMark : 0) |
                                         (holds.directory_key ? kDirectoryKeyMark : 0) | static_cast<std::uint8_t>(holds.type));
    }
    static Holds holds_of(std::uint8_t mark) { return Holds{(mark & kDirectoryKeyMark) != 0, static_cast<TypeIs>(mark & 3)}; }
    static bool is_mapping_mark(std::uint8_t mark) { return (mark & (kCollectionMark | kMappingMark)) == (kCollectionMark | kMappingMark); }
    static bool is_sequence_mark(std::uint8_t mark) { return (mark & (kCollectionMark | kMappingMark)) == kCollectionMark; }

    // What a collection is to the one around it: a package's resolution, a
    // mapping merged into the one around it, or a list of such under a
    // merge key.
    enum class Role : std::uint8_t { None, Resolution, MergeSource, MergeList };
    // For each collection open around the event: a sequence, or a mapping
    // whose next node is a key or a value, with its last key.
    enum class Open : std::uint8_t { Sequence, MappingKey, MappingValue };
    struct Level {
        Open open;
        Role role;
        bool anchored;
        Name key = Name::Other;
        // Kept where the collection's content matters: anchored, a
        // resolution or merged. A sequence holds its merged elements.
        Holds own;
        Holds merged;
        bool summarize() const { return anchored || role != Role::None; }
        Holds held() const {
            Holds all = own;
            all.merge(merged);
            return all;
        }
    };

    // A node takes its place in the collection around it when it starts.
    // For a value, the key it belongs to and the level holding it; for a
    // key, nothing yet: the caller names it.
    struct Place {
        bool key = false;
        Name after = Name::Other;
        Level* level = nullptr;
    };
    Place place() {
        if (open_.empty()) return Place{};
        Level& level = open_.back();
        if (level.open == Open::Sequence) return Place{false, Name::Other, &level};
        if (level.open == Open::MappingKey) {
            level.open = Open::MappingValue;
            level.key = Name::Other;
            return Place{true, Name::Other, &level};
        }
        level.open = Open::MappingKey;
        return Place{false, level.key, &level};
    }

    // A key named so, in `level`.
    void key_named(Level& level, Name name) {
        level.key = name;
        if (name == Name::Directory && level.summarize()) level.own.directory_key = true;
    }

    // The value of a "type" key: "directory" or anything else.
    static void typed(Level& level, bool directory) {
        if (level.own.type != TypeIs::Directory) level.own.type = directory ? TypeIs::Directory : TypeIs::Other;
    }

    void scalar(const platform::YamlEvent& event) {
        const std::string_view text = event.text;
        found |= is_local_reference(text);
        const Place at = place();
        if (at.key) {
            Name name = Name::Other;
            if (text == kWorkspaces) found = true;
            else if (text == "resolution") name = Name::Resolution;
            else if (text == "type") name = Name::Type;
            else if (text == "directory") name = Name::Directory;
            else if (text == "<<" && is_merge_key(event)) name = Name::Merge;
            key_named(*at.level, name);
        } else if (at.level && at.after == Name::Type && at.level->summarize()) {
            typed(*at.level, text == "directory");
        }
        if (!event.anchor.empty()) {
            std::uint8_t mark = 0;
            if (text == kWorkspaces) mark = kWorkspacesMark;
            else if (text == "resolution") mark = kResolutionMark;
            else if (text == "type") mark = kTypeMark;
            else if (text == "directory") mark = kDirectoryMark;
            if (mark != 0) events_.flag_anchor(mark);
        }
    }

    // A plain "<<" with no tag, or one tagged as a merge: what the reader
    // takes for a merge key. Quoted, or tagged otherwise, it is a text.
    bool is_merge_key(const platform::YamlEvent& event) const {
        const std::string_view tag = events_.scalar_tag();
        return tag == "tag:yaml.org,2002:merge" || (event.plain && tag.empty());
    }

    void alias(std::uint8_t mark) {
        const Place at = place();
        if (at.key) {
            // An alias as a key stands for the scalar its anchor named; one
            // for "<<" is that text, no merge key.
            Name name = Name::Other;
            if (mark == kWorkspacesMark) found = true;
            else if (mark == kResolutionMark) name = Name::Resolution;
            else if (mark == kTypeMark) name = Name::Type;
            else if (mark == kDirectoryMark) name = Name::Directory;
            key_named(*at.level, name);
            return;
        }
        if (!at.level) return;
        Level& level = *at.level;
        if (level.open == Open::Sequence) {
            // An element of a list merged, or of an anchored one.
            if (level.summarize() && is_mapping_mark(mark)) level.merged.merge(holds_of(mark));
            return;
        }
        switch (at.after) {
            case Name::Resolution: found |= is_mapping_mark(mark) && holds_of(mark).names_directory(); break;
            case Name::Type:
                if (level.summarize()) typed(level, mark == kDirectoryMark);
                break;
            case Name::Merge:
                if (level.summarize() && (is_mapping_mark(mark) || is_sequence_mark(mark))) level.merged.merge(holds_of(mark));
                break;
            case Name::Directory:
            case Name::Other: break;
        }
    }

    void start(bool mapping, bool anchored) {
        const Place at = place();
        Role role = Role::None;
        if (at.level && !at.key) {
            Level& level = *at.level;
            if (level.open == Open::Sequence) {
                if (mapping && level.summarize()) role = Role::MergeSource;
            } else if (at.after == Name::Resolution) {
                if (mapping) role = Role::Resolution;
            } else if (at.after == Name::Type) {
                if (level.summarize()) typed(level, false);
            } else if (at.after == Name::Merge && level.summarize()) {
                role = mapping ? Role::MergeSource : Role::MergeList;
            }
        }
        open_.push_back(Level{mapping ? Open::MappingKey : Open::Sequence, role, anchored, Name::Other, {}, {}});
    }

    void end() {
        const Level ended = open_.back();
        open_.pop_back();
        if (!ended.summarize()) return;
        const bool mapping = ended.open != Open::Sequence;
        const Holds held = ended.held();
        if (ended.anchored) events_.flag_anchor(mark_of(mapping, held));
        switch (ended.role) {
            case Role::Resolution: found |= held.names_directory(); break;
            case Role::MergeSource:
            case Role::MergeList: open_.back().merged.merge(held); break;
            case Role::None: break;
        }
    }

    platform::YamlEvents& events_;
    std::vector<Level> open_;
};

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
    return !is_hosted_shorthand(spec) && !names_git_host(spec) && !names_repository_past_blanks(spec);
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
    // Only a merge key's tag is wanted.
    events->tags_on_demand();
    YamlScan scan(*events);
    for (;;) {
        auto event = events->next();
        if (!event) return std::unexpected(std::move(event.error()));
        if (event->kind == Kind::StreamEnd) return scan.found;
        scan.take(*event);
    }
}

}  // namespace lmr::projects
