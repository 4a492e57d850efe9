#include "api/text_decoding.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace lmr::api {

namespace {

// The labels under which a reply names the Windows-1252 encoding (web
// clients read plain "iso-8859-1" and "us-ascii" as Windows-1252 too).
constexpr std::array<std::string_view, 17> kWindows1252Labels{
    "ansi_x3.4-1968", "ascii",    "cp1252",          "cp819", "csisolatin1", "ibm819",       "iso-8859-1", "iso-ir-100", "iso8859-1",
    "iso88591",       "iso_8859-1", "iso_8859-1:1987", "l1",    "latin1",      "us-ascii",     "windows-1252", "x-cp1252"};

// The code points of bytes 0x80 to 0x9F; the other bytes are their own.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The value of the charset parameter, in lower case, without quotes.
std::string charset_of(std::string_view content_type) {
    std::string lower = ascii_lower(content_type);
    auto at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string_view value = std::string_view(lower).substr(at + 8);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

}  // namespace

std::string decode_text(std::string_view bytes, const std::optional<std::string>& content_type) {
    std::string charset = content_type ? charset_of(*content_type) : std::string();
    if (std::find(kWindows1252Labels.begin(), kWindows1252Labels.end(), charset) == kWindows1252Labels.end()) {
        return to_utf8_lossy(bytes);
    }
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        append_utf8(out, c >= 0x80 && c <= 0x9F ? kWindows1252High[c - 0x80] : c);
    }
    return out;
}

}  // namespace lmr::api
