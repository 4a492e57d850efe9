/*
 * Turns the raw name of an archive entry into path components that stay below a destination. The
 * bytes are first decoded to UTF-8, and the decoded name is then stripped of its drive or share
 * prefix and split at either kind of slash. The order matters, because the second step expects
 * decoded text. No file system is consulted: both steps work on the string alone.
 */
#include "commands/skills/zip_names.hpp"

#include <array>

#include "base/utf8.hpp"

namespace lmr::commands::skills {

namespace {

// Code page 437, bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

std::string decode_zip_name(std::string_view raw) {
    // Plain ASCII is valid UTF-8 and leaves here unchanged.
    if (is_valid_utf8(raw)) return std::string(raw);
    std::string out;
    // Two bytes per input byte is an estimate: the box-drawing characters take three in UTF-8, and
    // the string then grows by itself.
    out.reserve(raw.size() * 2);
    for (unsigned char c : raw) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // The table starts at byte 0x80, so 0x81 reads entry 1, 0x00FC, and becomes the two
            // UTF-8 bytes of that character.
            append_utf8(out, kCp437High[c - 0x80]);
        }
    }
    return out;
}

std::optional<std::vector<std::string>> safe_zip_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
        // A UNC name: the server and the share are the prefix.
        std::size_t at = 2;
        // One pass skips the server and the next the share, each with its separator:
        // "\\srv\share\a\b" leaves "a\b". A name that ends early, such as "\\srv", leaves nothing
        // and is refused at the end.
        for (int part = 0; part < 2 && at <= name.size(); ++part) {
            while (at < name.size() && !is_separator(name[at])) ++at;
            if (at < name.size()) ++at;
        }
        name.remove_prefix(std::min(at, name.size()));
    } else if (is_drive(name)) {
        // "C:\a" and "C:a" both end as "a", since the separator left in front yields an empty
        // component that the loop drops.
        name.remove_prefix(2);
    }
    std::vector<std::string> components;
    while (!name.empty()) {
        std::size_t end = 0;
        while (end < name.size() && !is_separator(name[end])) ++end;
        std::string_view part = name.substr(0, end);
        name.remove_prefix(end < name.size() ? end + 1 : end);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Checked at each step and not on the final result: "a/../b" gives "b", but
            // "a/../../b" is refused at its second "..", although a name follows.
            if (components.empty()) return std::nullopt;
            components.pop_back();
            continue;
        }
        components.emplace_back(part);
    }
    if (components.empty()) return std::nullopt;
    return components;
}

}  // namespace lmr::commands::skills
