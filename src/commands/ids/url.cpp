/*
 * Splits an absolute URL into scheme, path, query and fragment, and decodes a query into form
 * pairs. parse_absolute_url cuts the text from the outside in: scheme first, then fragment, then
 * query, so that what remains is only authority and path. The authority is checked and then
 * dropped, as Url has no field for it, while the path has its dot segments resolved. The query
 * leaves the parser still encoded, and form_decode does the decoding when a caller asks for pairs.
 */
#include "commands/ids/url.hpp"

#include <array>
#include <cctype>

#include "base/utf8.hpp"

namespace lmr::ids {

namespace {

// The comparison is exact, so the scheme has to be in lower case already; parse_absolute_url
// lowers it while copying.
bool is_special(std::string_view scheme) {
    static constexpr std::array<std::string_view, 6> kSpecial = {"http", "https", "ws", "wss", "ftp", "file"};
    for (auto s : kSpecial) {
        if (scheme == s) return true;
    }
    return false;
}

// Bytes no host may hold.
bool forbidden_in_host(unsigned char c) {
    // The unsigned parameter matters: with a signed char, bytes from 0x80 up would be negative and
    // fall under the first test.
    if (c <= 0x20 || c == 0x7F) return true;
    static constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
    return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// A host starting with "[" is checked only for its brackets and characters (hex digits, ":" and
// "."), not for a well-formed address. The size test refuses "[]", which has nothing between the
// brackets.
bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.back() != ']' || host.size() < 3) return false;
        for (char c : host.substr(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        return true;
    }
    for (char c : host) {
        if (forbidden_in_host(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Decimal digits (leading zeros allowed) up to 65535; empty means the default.
bool valid_port(std::string_view port) {
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit keeps the value from overflowing however long the text is: it
        // is at most 65535 before the next multiplication.
        if (value > 65535) return false;
    }
    return true;
}

// host[:port] after any "user:pass@".
bool valid_authority(std::string_view authority, bool host_required) {
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::size_t colon = authority.rfind(':');
    // A colon counts as the port separator only when no "]" follows it. In "[::1]" the last colon
    // lies inside the brackets, so the whole text is the host; in "[::1]:8080" it lies after them
    // and the port is "8080".
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        if (!valid_port(authority.substr(colon + 1))) return false;
        host = authority.substr(0, colon);
    }
    if (host.empty()) return !host_required;
    return valid_host(host);
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// Accepts each mix of plain and escaped dots in either case. The longest form, "%2e%2e", has six
// characters, so longer segments are turned away before the copy is made.
bool is_double_dot(std::string_view s) {
    if (s.size() < 2 || s.size() > 6) return false;
    std::string lower(s);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A hierarchical path with its "." and ".." segments resolved.
std::string normalize_path(std::string_view path) {
    std::vector<std::string_view> segments;
    bool trailing_slash = false;
    if (path.starts_with('/')) path.remove_prefix(1);
    while (true) {
        std::size_t slash = path.find('/');
        std::string_view seg = path.substr(0, slash);
        bool last = slash == std::string_view::npos;
        // A ".." at the root has nothing to remove and is ignored. When a dot segment comes last
        // the result ends in a slash: "/a/b/.." gives "/a/", and "/a/./b/../c" gives "/a/c".
        if (is_double_dot(seg)) {
            if (!segments.empty()) segments.pop_back();
            trailing_slash = last;
        } else if (is_single_dot(seg)) {
            trailing_slash = last;
        } else {
            // Empty segments are kept, so "/a//b" stays as it is and the final slash of "/a/"
            // survives as an empty last segment.
            segments.push_back(seg);
            trailing_slash = false;
        }
        if (last) break;
        path.remove_prefix(slash + 1);
    }
    std::string out;
    for (auto seg : segments) out.append("/").append(seg);
    if (trailing_slash || out.empty()) out.push_back('/');
    return out;
}

// Fragments keep most bytes; spaces, quotes, angle brackets, backquotes,
// controls and non-ASCII bytes are percent-encoded.
std::string encode_fragment(std::string_view fragment) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : fragment) {
        // "%" is not in the list, so escapes already present are not encoded twice. A space
        // becomes "%20", and a two-byte character such as C3 A9 becomes "%C3%A9".
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Returns -1 for anything but a hex digit, which form_decode_part uses to recognise a broken
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes to raw bytes first and converts to UTF-8 only at the end, because one character may be
// spread over several escapes. An incomplete or malformed escape such as "%4" or "%zz" is copied
// as written.
std::string form_decode_part(std::string_view part) {
    std::string bytes;
    bytes.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < part.size() && hex_value(part[i + 1]) >= 0 && hex_value(part[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(part[i + 1]) * 16 + hex_value(part[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return to_utf8_lossy(bytes);
}

}  // namespace

std::optional<Url> parse_absolute_url(std::string_view input) {
    // Leading and trailing controls and spaces go, and tabs and line breaks
    // anywhere are ignored.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    // The views taken below point into this copy, so it has to live until the parts have been
    // copied into the Url.
    std::string text;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
    }

    // The first colon ends the scheme, which must start with a letter and go on with letters,
    // digits, "+", "-" or ".". Text without a scheme, such as "/a/b", is refused here.
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    Url url;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
        url.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::string_view rest = std::string_view(text).substr(colon + 1);

    // The fragment is cut before the query, since a "?" after "#" belongs to the fragment:
    // "x:a#b?c" has the fragment "b?c" and no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = encode_fragment(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    // A bare "?" gives an empty query, which differs from no query at all.
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        url.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }

    // Query and fragment are already gone, so turning backslashes into slashes touches only the
    // authority and the path.
    const bool special = is_special(url.scheme);
    if (special) {
        std::string path(rest);
        for (auto& c : path) {
            if (c == '\\') c = '/';
        }
        std::string_view view = path;
        if (url.scheme == "file") {
            if (view.starts_with("//")) {
                view.remove_prefix(2);
                std::size_t end = view.find('/');
                if (!valid_authority(view.substr(0, end), false)) return std::nullopt;
                view = end == std::string_view::npos ? std::string_view() : view.substr(end);
            }
        } else {
            while (view.starts_with('/')) view.remove_prefix(1);
            std::size_t end = view.find('/');
            if (!valid_authority(view.substr(0, end), true)) return std::nullopt;
            view = end == std::string_view::npos ? std::string_view() : view.substr(end);
        }
        // The view is empty when nothing follows the host, and normalize_path turns that into "/".
        url.path = normalize_path(view);
        return url;
    }

    // Other schemes may have an empty host, and a missing path stays empty here instead of
    // becoming "/".
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t end = rest.find('/');
        if (!valid_authority(rest.substr(0, end), false)) return std::nullopt;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        url.path = rest.empty() ? std::string() : normalize_path(rest);
    } else if (rest.starts_with('/')) {
        url.path = normalize_path(rest);
    } else {
        url.path = std::string(rest);  // an opaque path, kept as written
    }
    return url;
}

// Keeps the order and any repeated keys. "a=1&&b=2=3&c" gives ("a", "1"), ("b", "2=3") and ("c",
// "").
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (true) {
        std::size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            std::string_view key = piece.substr(0, eq);
            std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
            // Decoding comes after the splitting, so an escaped "&" or "=" inside a key or value
            // does not act as a separator.
            pairs.emplace_back(form_decode_part(key), form_decode_part(value));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return pairs;
}

}  // namespace lmr::ids
