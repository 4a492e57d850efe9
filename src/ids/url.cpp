/*
 * Splits an absolute URL into its parts, writes the parts back as text, and converts query strings
 * to and from name-value pairs. Parsing drops stray whitespace, reads the scheme, cuts off the
 * fragment and then the query, and lets the scheme decide how host and path are read. Userinfo and
 * fragment are percent-encoded while parsing, but the path (apart from its dot segments) and the
 * query stay as written in the Url and are encoded on output. Failures come back as message
 * strings.
 */
#include "ids/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/ascii.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "ids/ipv6.hpp"

namespace lmr::ids {

namespace {

bool is_special(std::string_view scheme) {
    static constexpr std::array<std::string_view, 6> kSpecial = {"http", "https", "ws", "wss", "ftp", "file"};
    for (auto s : kSpecial) {
        if (scheme == s) return true;
    }
    return false;
}

// An empty result never equals a number, so read_authority keeps whatever valid port is given for
// such a scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// The cast matters: std::tolower is undefined for negative values other than EOF, which bytes
// above 0x7F can be in a plain char.
char ascii_lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The percent-encoding sets, as predicates on one byte. Every byte of a
// non-ASCII character is outside printable ASCII, so the sets work on bytes.
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
// Leaves out the backtick that the fragment set holds, and adds "#", which would end the query.
bool in_query_set(unsigned char c) { return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(unsigned char c) {
    static constexpr std::string_view kMore = "/:;=@[\\]^|";
    return in_path_set(c) || kMore.find(static_cast<char>(c)) != std::string_view::npos;
}

// None of the sets above holds "%", so escapes already in the text pass unchanged: "a b%20c"
// becomes "a%20b%20c". A caller whose text is literal has to add "%" to the set itself, as
// file_url does.
template <class InSet>
std::string percent_encode(std::string_view text, InSet in_set) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (in_set(c)) {
            append_percent_escape(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// A "%" without two hex digits after it stays as it is, so decoding cannot fail: "%41%zz" gives
// "A%zz".
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

// Code points no domain may hold.
bool forbidden_in_domain(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    static constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
    return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hex with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        // A bare "0x" leaves no digits and counts as 0.
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = hex_digit_value(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // Stops long before 64 bits overflow. The returned 2^40 is above the largest limit in
        // parse_ipv4, 2^32 for a single number, so the address is refused there.
        if (value > 0xFFFFFFFFull * 256) return std::uint64_t{0x10000000000ull};  // too large either way
    }
    return value;
}

// Yields at least one part, even for an empty host, so callers may use back(): "a.b." gives "a",
// "b" and "".
std::vector<std::string_view> split_dots(std::string_view host) {
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t dot = host.find('.');
        parts.push_back(host.substr(0, dot));
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts;
}

// A host whose last label is a number is an IPv4 address.
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // Digits are enough even when they form no valid number: "1.09" goes on to parse_ipv4, which
    // refuses the 9 in an octal part, instead of passing as a name.
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::unexpected("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
    }
    // The last number fills the bytes the others leave: "127.1" has two numbers and so a limit of
    // 2^24, and 127 << 24 plus 1 is written as 127.0.0.1.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::unexpected("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The host of a special URL in its serialised form.
std::expected<std::string, std::string> parse_special_host(std::string_view input) {
    // Decoding comes first so that an escaped delimiter such as "%2F" meets the checks below.
    std::string domain = percent_decode(input);
    if (domain.empty()) return std::unexpected("empty host");
    for (char& c : domain) {
        auto b = static_cast<unsigned char>(c);
        // Names beyond ASCII would need the international domain name
        // mapping; the program's hosts are ASCII, so they are refused.
        if (b >= 0x80) return std::unexpected("invalid international domain name");
        if (forbidden_in_domain(b)) return std::unexpected("invalid domain character");
        c = ascii_lower(c);
    }
    // The test sees the decoded text, so "%31.1" is read as the address 1.0.0.1.
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

// The host of a URL with another scheme: kept as written, controls encoded.
std::expected<std::string, std::string> parse_opaque_host(std::string_view input) {
    // "%" is not listed, unlike in forbidden_in_domain: this host is not decoded, so its escapes
    // stay.
    static constexpr std::string_view kForbidden = "#/:<>?@[\\]^|";
    for (unsigned char c : input) {
        if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || kForbidden.find(static_cast<char>(c)) != std::string_view::npos) {
            return std::unexpected("invalid domain character");
        }
    }
    return percent_encode(input, in_c0_control_set);
}

// host[:port] after any "user:pass@", into `url`.
std::optional<std::string> read_authority(std::string_view authority, Url& url, bool special) {
    // The last "@" ends the userinfo; earlier ones belong to it and are encoded, so "a@b@host"
    // gives the user "a%40b".
    const std::size_t at = authority.rfind('@');
    const bool had_userinfo = at != std::string_view::npos;
    if (had_userinfo) {
        std::string_view userinfo = authority.substr(0, at);
        std::size_t colon = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, colon), in_userinfo_set);
        if (colon != std::string_view::npos) url.password = percent_encode(userinfo.substr(colon + 1), in_userinfo_set);
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::size_t colon = std::string_view::npos;
    // Colons inside the brackets belong to the address, so a port is looked for just after the
    // "]". With no "]" at all, the host check further down refuses the text.
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close != std::string_view::npos && close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return "invalid IPv6 address";
            colon = close + 1;
        }
    } else {
        colon = authority.find(':');
    }
    if (colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        host = authority.substr(0, colon);
        // An empty port, as in "host:", is accepted and leaves url.port unset.
        if (!port.empty()) {
            unsigned value = 0;
            for (char c : port) {
                if (c < '0' || c > '9') return "invalid port number";
                value = value * 10 + static_cast<unsigned>(c - '0');
                // Checked at each digit, so a long run of digits cannot overflow `value`.
                if (value > 65535) return "invalid port number";
            }
            if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
        }
    }
    if (host.empty()) {
        // Userinfo or a port needs a host to belong to, whatever the scheme.
        if ((special && url.scheme != "file") || had_userinfo || colon != std::string_view::npos) return "empty host";
        // An empty host differs from an absent one: href writes "//" for the first and not for the
        // second.
        url.host = "";
        return std::nullopt;
    }
    std::expected<std::string, std::string> parsed;
    if (host.starts_with('[')) {
        // Testing for "]" first also keeps size() - 2 from wrapping when the host is a lone "[".
        auto address = host.ends_with(']') ? parse_ipv6_literal(host.substr(1, host.size() - 2)) : std::nullopt;
        if (!address) return "invalid IPv6 address";
        parsed = std::move(*address);
    } else {
        parsed = special ? parse_special_host(host) : parse_opaque_host(host);
    }
    if (!parsed) return parsed.error();
    url.host = std::move(*parsed);
    // "localhost" is the empty host of file URLs.
    if (url.scheme == "file" && url.host == "localhost") url.host = "";
    return std::nullopt;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
    if (s.size() < 2 || s.size() > 6) return false;
    std::string lower(s);
    for (auto& c : lower) c = ascii_lower(c);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A hierarchical path with its "." and ".." segments resolved.
std::string normalize_path(std::string_view path) {
    // Empty segments are kept, so "/a//b" stays as it is. A ".." with nothing left to drop is
    // ignored, so the path cannot climb above the root.
    std::vector<std::string_view> segments;
    bool trailing_slash = false;
    if (path.starts_with('/')) path.remove_prefix(1);
    while (true) {
        std::size_t slash = path.find('/');
        std::string_view seg = path.substr(0, slash);
        bool last = slash == std::string_view::npos;
        if (is_double_dot(seg)) {
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end still stands for a directory: "/a/b/.." gives "/a/" and
            // "/a/b/." gives "/a/b/".
            trailing_slash = last;
        } else if (is_single_dot(seg)) {
            trailing_slash = last;
        } else {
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

// True for URLs such as "mailto:x", whose path is not a list of segments.
bool has_opaque_path(const Url& url) { return !is_special(url.scheme) && !url.host && !url.path.starts_with('/'); }

bool form_keeps(unsigned char c) { return std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_'; }

std::string form_decode_part(std::string_view part) {
    std::string bytes;
    bytes.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        // A literal "+" means a space, while an escaped one decodes to a plus: "a+b%2Bc" gives "a
        // b+c".
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < part.size() && hex_digit_value(part[i + 1]) >= 0 && hex_digit_value(part[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_digit_value(part[i + 1]) * 16 + hex_digit_value(part[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    // Converted after the whole part is decoded, since one character can be spread over several
    // escapes.
    return to_utf8_lossy(bytes);
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view input) {
    // Leading and trailing controls and spaces go, and tabs and line breaks
    // anywhere are ignored.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string text;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
    }

    const std::string kRelative = "relative URL without a base";
    std::size_t colon = text.find(':');
    // A leading letter and a colon are the least a scheme needs; without them the text is taken as
    // relative.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return std::unexpected(kRelative);
    }
    Url url;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::unexpected(kRelative);
        url.scheme.push_back(ascii_lower(c));
    }
    std::string_view rest = std::string_view(text).substr(colon + 1);

    // The fragment goes first because a "?" after the "#" belongs to it; the other order would cut
    // "#a?b" in two.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), in_fragment_set);
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        // A bare "?" gives an empty query, not an absent one, and href writes the "?" back.
        url.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }

    if (is_special(url.scheme)) {
        std::string path(rest);
        // Backslashes count as slashes here; the query and fragment are already cut off and keep
        // theirs.
        for (auto& c : path) {
            if (c == '\\') c = '/';
        }
        std::string_view view = path;
        if (url.scheme == "file") {
            if (view.starts_with("//")) {
                view.remove_prefix(2);
                std::size_t end = view.find('/');
                if (auto error = read_authority(view.substr(0, end), url, true)) return std::unexpected(*error);
                view = end == std::string_view::npos ? std::string_view() : view.substr(end);
            } else {
                // Without "//" there is no host to read: "file:a" and "file:/a" both give the path
                // "/a".
                url.host = "";
            }
        } else {
            while (view.starts_with('/')) view.remove_prefix(1);
            std::size_t end = view.find('/');
            if (auto error = read_authority(view.substr(0, end), url, true)) return std::unexpected(*error);
            view = end == std::string_view::npos ? std::string_view() : view.substr(end);
        }
        url.path = normalize_path(view);
        return url;
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t end = rest.find('/');
        if (auto error = read_authority(rest.substr(0, end), url, false)) return std::unexpected(*error);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        url.path = rest.empty() ? std::string() : normalize_path(rest);
    } else if (rest.starts_with('/')) {
        url.path = normalize_path(rest);
    } else {
        url.path = std::string(rest);  // an opaque path, kept as written
    }
    return url;
}

std::optional<Url> parse_absolute_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return std::nullopt;
    return std::move(*url);
}

std::string encoded_path(const Url& url) {
    // In an opaque path just controls and bytes beyond ASCII are encoded, so spaces and quotes
    // stay.
    if (has_opaque_path(url)) return percent_encode(url.path, in_c0_control_set);
    return percent_encode(url.path, in_path_set);
}

std::string href(const Url& url) {
    std::string out = url.scheme + ":";
    if (url.host) {
        out += "//";
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) out += ":" + url.password;
            out += "@";
        }
        out += *url.host;
        if (url.port) out += ":" + std::to_string(*url.port);
    } else if (!has_opaque_path(url) && url.path.starts_with("//")) {
        // Without "/." the path's first segment would read as a host.
        out += "/.";
    }
    out += encoded_path(url);
    if (url.query) {
        out += "?";
        out += is_special(url.scheme) ? percent_encode(*url.query, in_special_query_set) : percent_encode(*url.query, in_query_set);
    }
    // Already encoded by parse_url, unlike the path and the query.
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

std::string file_url(std::string_view absolute_path) {
    // A literal "%" would read as the start of an escape, and a backslash as a slash
    // by readers that treat file URLs like web ones.
    return "file://" + percent_encode(absolute_path, [](unsigned char c) { return in_path_set(c) || c == '%' || c == '\\'; });
}

// Escapes a literal "+" too, which form_decode_part needs to tell it from a space; "a b&c" gives
// "a+b%26c".
std::string form_urlencode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (form_keeps(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            append_percent_escape(out, c);
        }
    }
    return out;
}

void append_query_pairs(Url& url, const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Leaving early keeps an absent query absent; storing an empty string would make href add a
    // bare "?".
    if (pairs.empty()) return;
    std::string query = url.query.value_or("");
    for (const auto& [name, value] : pairs) {
        if (!query.empty()) query.push_back('&');
        query += form_urlencode(name);
        query.push_back('=');
        query += form_urlencode(value);
    }
    url.query = std::move(query);
}

// Splits on "&" and "=" before decoding, so escaped ones stay inside a name or value. Order and
// duplicates are kept and empty pieces dropped: "a=1&&b" gives ("a", "1") and ("b", "").
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (true) {
        std::size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            std::string_view key = piece.substr(0, eq);
            std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
            pairs.emplace_back(form_decode_part(key), form_decode_part(value));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return pairs;
}

}  // namespace lmr::ids
