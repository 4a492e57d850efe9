// The columns a terminal gives a character when it counts them as most
// terminals that keep their own tables do: two for East Asian wide and
// full-width characters and for those of emoji presentation, none for
// combining marks and format characters, one for the rest. Read from ICU
// (the same library the dashboard asks, opened the same way), so a test can
// set this count beside glibc's.
#pragma once

#include <unicode/uchar.h>
#include <unicode/uvernum.h>

#include <string>

#include "platform/dynlib.hpp"

namespace lmr::testing {

namespace emoji_terminal_detail {

#define LMR_TEST_ICU_STR2(x) #x
#define LMR_TEST_ICU_STR(x) LMR_TEST_ICU_STR2(x)
#define LMR_TEST_ICU_SUFFIX "_" LMR_TEST_ICU_STR(U_ICU_VERSION_MAJOR_NUM)

struct Icu {
    static constexpr std::string_view kWhat = "libicuuc";
    static constexpr const char* kSoname = "libicuuc.so." LMR_TEST_ICU_STR(U_ICU_VERSION_MAJOR_NUM);
    decltype(&u_charType) char_type = nullptr;
    decltype(&u_getIntPropertyValue) int_property = nullptr;
    decltype(&u_hasBinaryProperty) has_binary_property = nullptr;
    static constexpr auto symbols() {
        return std::tuple{platform::Symbol{&Icu::char_type, "u_charType" LMR_TEST_ICU_SUFFIX},
                          platform::Symbol{&Icu::int_property, "u_getIntPropertyValue" LMR_TEST_ICU_SUFFIX},
                          platform::Symbol{&Icu::has_binary_property, "u_hasBinaryProperty" LMR_TEST_ICU_SUFFIX}};
    }
};

}  // namespace emoji_terminal_detail

// Whether ICU could be opened; without it the count below is 1 throughout.
inline bool emoji_terminal_columns_known() { return platform::library_table<emoji_terminal_detail::Icu>().has_value(); }

inline int emoji_terminal_columns(char32_t c) {
    const auto& icu = platform::library_table<emoji_terminal_detail::Icu>();
    if (!icu) return 1;
    const auto u = static_cast<UChar32>(c);
    const auto category = icu->char_type(u);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
    if (c >= 0x1160 && c <= 0x11FF) return 0;
    const auto width = icu->int_property(u, UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH) return 2;
    return icu->has_binary_property(u, UCHAR_EMOJI_PRESENTATION) ? 2 : 1;
}

// A spacing mark, which a terminal that draws grapheme clusters draws into
// the letter before it.
inline bool is_spacing_mark(char32_t c) {
    const auto& icu = platform::library_table<emoji_terminal_detail::Icu>();
    return icu && icu->char_type(static_cast<UChar32>(c)) == U_COMBINING_SPACING_MARK;
}

}  // namespace lmr::testing
