/*
 * Derives an upload's name from a URL or from the symbolic link behind standard input, and its
 * type from the name's extension, without opening the file. A result of nothing means "cannot
 * tell", which lets the caller go on to its next fallback. The overload without arguments just
 * supplies a link reader from the filesystem library; the filtering is done in the other one.
 */
#include "commands/files/upload_names.hpp"

#include <filesystem>

#include "base/utf8.hpp"
#include "ids/url.hpp"
#include "output/content_type.hpp"

namespace lmr::commands::files {

namespace {

// Absent, empty and whitespace-only text count alike.
bool is_blank(const std::optional<std::string>& text) { return !text || trim_whitespace(*text).empty(); }

}  // namespace

std::optional<std::string> guess_content_type_from_name(const std::optional<std::string>& explicit_type,
                                                        const std::optional<std::string>& file_name) {
    if (!is_blank(explicit_type)) return explicit_type;
    if (!file_name) return std::nullopt;
    // The text after the last "." of the final component; a dot-file and ".."
    // have no extension.
    std::filesystem::path extension = std::filesystem::path(*file_name).filename().extension();
    std::string ext = extension.string();
    // An extension still has its dot here: `cat.png` gives `.png`, looked up as `png`, while
    // `report.` gives a lone dot and counts as none.
    if (ext.size() < 2 || !is_valid_utf8(ext)) return std::nullopt;
    auto type = output::type_for_extension(std::string_view(ext).substr(1));
    if (!type) return std::nullopt;
    return std::string(*type);
}

std::optional<std::string> file_name_from_url(std::string_view url) {
    auto parsed = ids::parse_absolute_url(url);
    if (!parsed || parsed->scheme != "https") return std::nullopt;
    // The path as the serialised URL holds it, so "%20" stays "%20".
    std::string path = ids::encoded_path(*parsed);
    while (!path.empty() && path.back() == '/') path.pop_back();
    // Trailing slashes are gone by now, so `/a/b/` yields `b`, and a path of `/` has become empty
    // and yields nothing.
    std::size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty()) return std::nullopt;
    return last;
}

std::optional<std::string> stdin_source_file_name(const LinkReader& read_link) {
    for (const char* link : {"/proc/self/fd/0", "/dev/fd/0"}) {
        auto target = read_link(link);
        if (!target) continue;
        std::string_view name = *target;
        std::size_t slash = name.rfind('/');
        if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
        // On Linux a pipe's link reads like `pipe:[4242]`, which the colon gives away. The same
        // test passes over a real file with a colon in its name, which is then named in some other
        // way. A rejected name moves on to the next link instead of ending the search.
        if (name.empty() || !is_valid_utf8(name) || name == "stdin" || name.find(':') != std::string_view::npos ||
            (name.starts_with('[') && name.ends_with(']')))
            continue;
        return std::string(name);
    }
    return std::nullopt;
}

std::optional<std::string> stdin_source_file_name() {
    return stdin_source_file_name([](const char* path) -> std::optional<std::string> {
        // With the `error_code` a link that cannot be read gives nothing instead of throwing.
        std::error_code ec;
        auto target = std::filesystem::read_symlink(path, ec);
        if (ec) return std::nullopt;
        return target.string();
    });
}

}  // namespace lmr::commands::files
