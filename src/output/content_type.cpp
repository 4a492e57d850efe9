/*
 * Works out the content type of an upload and maps between types and file extensions. Resolution
 * tries the caller's explicit type, then the signatures in the content, then the path's extension,
 * and last whether the bytes are valid UTF-8. Both extension tables are constant and checked at
 * compile time, because the lookup by extension is a binary search and the reverse lookup must
 * agree with it. The views returned for detected types and extensions point at string literals, so
 * they stay valid for the whole run.
 */
#include "output/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/utf8.hpp"

namespace lmr::output {

namespace {

// One row of either table; the extension is in lower case and has no dot.
struct Extension {
    std::string_view ext;
    std::string_view type;
};

// Sorted by extension. Types with several extensions list each of them.
constexpr std::array kExtensions = std::to_array<Extension>({
    {"3g2", "video/3gpp2"},
    {"3gp", "video/3gpp"},
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"aaf", "application/octet-stream"},
    {"ai", "application/postscript"},
    {"aif", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"},
    {"apk", "application/vnd.android.package-archive"},
    {"asc", "application/pgp-signature"},
    {"asm", "text/plain"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/x-c"},
    {"conf", "text/plain"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"deb", "application/vnd.debian.binary-package"},
    {"def", "text/plain"},
    {"dll", "application/octet-stream"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dump", "application/octet-stream"},
    {"eot", "application/vnd.ms-fontobject"},
    {"eps", "application/postscript"},
    {"epub", "application/epub+zip"},
    {"exe", "application/octet-stream"},
    {"flac", "audio/x-flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"h", "text/x-c"},
    {"heic", "image/heic"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar"},
    {"in", "text/plain"},
    {"ini", "text/plain"},
    {"jar", "application/java-archive"},
    {"java", "text/x-java-source"},
    {"jfif", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"list", "text/plain"},
    {"log", "text/plain"},
    {"m4a", "audio/mp4"},
    {"markdown", "text/markdown"},
    {"md", "text/markdown"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mjs", "text/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpga", "audio/mpeg"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ps", "application/postscript"},
    {"py", "text/x-python"},
    {"qt", "video/quicktime"},
    {"rar", "application/vnd.rar"},
    {"rtf", "application/rtf"},
    {"sh", "application/x-sh"},
    {"so", "application/octet-stream"},
    {"sqlite", "application/x-sqlite3"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"text", "text/plain"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"toml", "application/toml"},
    {"tsv", "text/tab-separated-values"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/x-wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xhtml", "application/xhtml+xml"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml"},
    {"xz", "application/x-xz"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"zip", "application/zip"},
    {"zst", "application/zstd"},
});

// The binary search in type_for_extension needs this order, so a misplaced row stops the build
// instead of making lookups miss. The order is by byte: digits come before letters, and "jpeg"
// comes before "jpg".
static_assert(std::ranges::is_sorted(kExtensions, {}, &Extension::ext));

// The extension that names a made-up file of a type with several: the one
// such files usually carry, so piped text becomes "upload.txt", not the
// alphabetically first "upload.asm". Other types take their only (or
// alphabetically first) extension.
constexpr std::array kPreferredExtensions = std::to_array<Extension>({
    {"bin", "application/octet-stream"},
    {"html", "text/html"},
    {"jpg", "image/jpeg"},
    {"md", "text/markdown"},
    {"ogg", "audio/ogg"},
    {"ps", "application/postscript"},
    {"txt", "text/plain"},
});

// Each preferred pair must also be in the main table, so an extension chosen for a type leads back
// to that same type.
static_assert(std::ranges::all_of(kPreferredExtensions, [](const Extension& preferred) {
    return std::ranges::any_of(kExtensions, [&](const Extension& e) { return e.ext == preferred.ext && e.type == preferred.type; });
}));

// The size is tested first because substr throws when the offset lies past the end. Content
// shorter than offset plus signature simply does not match.
bool at(std::string_view bytes, std::size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// The casts matter: tolower is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// HTML announces itself by one of a few tags after optional white space,
// followed by a space or ">"; XML by its declaration.
std::optional<std::string_view> detect_markup(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\f')) ++i;
    std::string_view rest = bytes.substr(i);
    // The declaration is matched in lower case only and is tested before the tags, so an XHTML
    // page that opens with it counts as XML.
    if (rest.starts_with("<?xml")) return "text/xml";
    static constexpr std::array<std::string_view, 17> kTags = {
        "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
        "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--",
    };
    for (auto tag : kTags) {
        // The strict size test makes the byte after the tag readable. That byte keeps short tags
        // from matching longer names: "<article>" fails "<A" because "r" follows, and "<body>"
        // fails "<B" but matches "<BODY" later in the list.
        if (rest.size() > tag.size() && iequals_ascii(rest.substr(0, tag.size()), tag) &&
            (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) {
            return "text/html";
        }
    }
    return std::nullopt;
}

}  // namespace

// The first match wins, so a narrower signature must stand before a wider one that covers it. The
// sv literals keep zero bytes inside a signature, where a plain C string would end.
std::optional<std::string_view> detect_content_type(std::string_view b) {
    using namespace std::string_view_literals;
    if (at(b, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (at(b, 0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (at(b, 0, "GIF87a"sv) || at(b, 0, "GIF89a"sv)) return "image/gif";
    // RIFF is a container shared by several formats. Bytes 4 to 7 hold a length and are skipped;
    // the format's name follows at offset 8, so at least 12 bytes are needed.
    if (at(b, 0, "RIFF"sv) && at(b, 8, "WEBP"sv)) return "image/webp";
    if (at(b, 0, "RIFF"sv) && at(b, 8, "WAVE"sv)) return "audio/x-wav";
    // "BM" alone is too common at the start of text; the reserved header
    // bytes of a bitmap are zero.
    if (at(b, 0, "BM"sv) && b.size() >= 26 && at(b, 6, "\0\0\0\0"sv)) return "image/bmp";
    // The two forms are the little-endian and big-endian headers.
    if (at(b, 0, "II*\0"sv) || at(b, 0, "MM\0*"sv)) return "image/tiff";
    if (at(b, 0, "%PDF-"sv)) return "application/pdf";
    if (at(b, 0, "PK\x03\x04"sv) || at(b, 0, "PK\x05\x06"sv) || at(b, 0, "PK\x07\x08"sv)) return "application/zip";
    if (at(b, 0, "\x1F\x8B\x08"sv)) return "application/gzip";
    if (at(b, 0, "BZh"sv)) return "application/x-bzip2";
    // The literal is split because a hex escape takes in every hex digit that follows, and the "7"
    // would become part of it. The ELF signature below is split for its "E".
    if (at(b, 0, "\xFD" "7zXZ\0"sv)) return "application/x-xz";
    if (at(b, 0, "7z\xBC\xAF\x27\x1C"sv)) return "application/x-7z-compressed";
    if (at(b, 0, "\x28\xB5\x2F\xFD"sv)) return "application/zstd";
    if (at(b, 0, "Rar!\x1A\x07"sv)) return "application/vnd.rar";
    // The tar signature sits inside the first header block, so content under 262 bytes (257 + 5)
    // cannot match.
    if (at(b, 257, "ustar"sv)) return "application/x-tar";
    if (at(b, 0, "\x7F" "ELF"sv)) return "application/x-executable";
    if (at(b, 0, "\0asm"sv)) return "application/wasm";
    if (at(b, 0, "SQLite format 3\0"sv)) return "application/x-sqlite3";
    if (at(b, 0, "ID3"sv)) return "audio/mpeg";
    if (at(b, 0, "OggS"sv)) return "audio/ogg";
    if (at(b, 0, "fLaC"sv)) return "audio/x-flac";
    // Must come before the general "ftyp" test, which would also match QuickTime files and call
    // them MP4.
    if (at(b, 4, "ftypqt  "sv)) return "video/quicktime";
    if (at(b, 4, "ftyp"sv)) return "video/mp4";
    if (at(b, 0, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
    if (at(b, 0, "wOFF"sv)) return "font/woff";
    if (at(b, 0, "wOF2"sv)) return "font/woff2";
    return detect_markup(b);
}

std::optional<std::string_view> type_for_extension(std::string_view extension) {
    std::string lower(extension);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Finds the first row not below the wanted extension, which may be a different one: "jpgx"
    // lands on "js". Hence the equality test after it; past the last row there is nothing to
    // compare.
    auto it = std::ranges::lower_bound(kExtensions, std::string_view(lower), {}, &Extension::ext);
    if (it == kExtensions.end() || it->ext != lower) return std::nullopt;
    return it->type;
}

// The type is compared exactly, so one with parameters, such as "text/plain; charset=utf-8", finds
// nothing. "image/tiff" has no preferred row and gets "tif" from the main table.
std::optional<std::string_view> extension_for_type(std::string_view type) {
    for (const auto& e : kPreferredExtensions) {
        if (e.type == type) return e.ext;
    }
    // The table is sorted by extension, so the first match is the
    // alphabetically first extension.
    for (const auto& e : kExtensions) {
        if (e.type == type) return e.ext;
    }
    return std::nullopt;
}

std::optional<std::string_view> given_content_type(std::optional<std::string_view> explicit_type) {
    // Trimming serves only the blank test; the type is returned with any surrounding white space
    // it came with.
    if (explicit_type && !trim_whitespace(*explicit_type).empty()) return explicit_type;
    return std::nullopt;
}

std::string resolve_content_type(std::optional<std::string_view> explicit_type,
                                 const std::optional<std::filesystem::path>& path, std::string_view bytes) {
    if (auto given = given_content_type(explicit_type)) return std::string(*given);
    // Content outranks the name: PNG bytes in "photo.txt" give "image/png".
    if (auto detected = detect_content_type(bytes)) return std::string(*detected);
    if (path && path->has_extension()) {
        // The extension includes its dot, which the table leaves out. Only the last one counts, so
        // "a.tar.gz" looks up "gz"; a name ending in a dot gives an empty string, which no row
        // matches.
        std::string ext = path->extension().string().substr(1);
        if (auto type = type_for_extension(ext)) return std::string(*type);
    }
    return is_valid_utf8(bytes) ? "text/plain" : "application/octet-stream";
}

}  // namespace lmr::output
