// Absolute URLs read by the standard URL syntax (special schemes need a host;
// backslashes count as slashes there; dot segments go), and written back in
// their serialised form with the standard percent-encoding sets. ID links
// only look at the parts; the public API client builds its request URLs here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lmr::ids {

struct Url {
    std::string scheme;  // lower case
    std::string username;
    std::string password;
    // The serialised host (lower case, IPv4 addresses in dotted decimal, IPv6
    // addresses bracketed and compressed);
    // none for a URL without an authority.
    std::optional<std::string> host;
    // None when absent or the scheme's default.
    std::optional<std::uint16_t> port;
    // Dot segments resolved; not yet percent-encoded.
    std::string path;
    // As written, not yet percent-encoded.
    std::optional<std::string> query;
    // Percent-encoded.
    std::optional<std::string> fragment;
};

// The URL, or why `text` is not an absolute URL ("relative URL without a
// base", "empty host", "invalid port number", …).
std::expected<Url, std::string> parse_url(std::string_view text);

// Nothing when `text` is not an absolute URL (no scheme, or a special scheme
// without a valid host or port).
std::optional<Url> parse_absolute_url(std::string_view text);

// The path as the serialised URL holds it: every byte outside the path set
// (controls, space, `"` `#` `<` `>` `?` backquote `{` `}` and non-ASCII)
// percent-encoded.
std::string encoded_path(const Url& url);

// The whole serialised URL.
std::string href(const Url& url);

// An absolute local path as a file URL ("file://" and the path), with each
// byte of the path set, and "%" and the backslash, percent-encoded: read
// back (by Node's fileURLToPath, say), the URL names exactly that file,
// whatever the path holds.
std::string file_url(std::string_view absolute_path);

// Appends name=value pairs to the query with the form serialiser (letters,
// digits and `*-._` kept, space as "+", every other byte as %XX); a query the
// URL already has stays in front.
void append_query_pairs(Url& url, const std::vector<std::pair<std::string, std::string>>& pairs);

// One text in the form serialiser's encoding.
std::string form_urlencode(std::string_view text);

// A query decoded as form pairs: split at "&", each at its first "=", with
// "+" as a space and percent escapes decoded; empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

}  // namespace lmr::ids
