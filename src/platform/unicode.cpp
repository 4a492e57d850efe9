// ICU's C interface, through libicuuc opened with dlopen. Debian's ICU carries
// its major version in the soname and in every exported symbol
// ("u_charType_72"), so both are built from the version the headers name.
#include "platform/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "base/utf8.hpp"
#include "platform/dynlib.hpp"

namespace lmr::platform::unicode {

namespace {

#define LMR_ICU_STR2(x) #x
#define LMR_ICU_STR(x) LMR_ICU_STR2(x)
constexpr const char* kSuffix = "_" LMR_ICU_STR(U_ICU_VERSION_MAJOR_NUM);
constexpr const char* kSoname = "libicuuc.so." LMR_ICU_STR(U_ICU_VERSION_MAJOR_NUM);

struct IcuLib {
    decltype(&ucasemap_open) casemap_open = nullptr;
    decltype(&ucasemap_utf8ToLower) utf8_to_lower = nullptr;
    decltype(&u_hasBinaryProperty) has_binary_property = nullptr;
    decltype(&u_charType) char_type = nullptr;
    decltype(&u_getIntPropertyValue) int_property = nullptr;
    decltype(&u_charAge) char_age = nullptr;
    UCaseMap* root_case_map = nullptr;
};

template <class F>
Result<void> bind_versioned(const DynLib& lib, F*& out, const char* name) {
    std::string versioned = std::string(name) + kSuffix;
    return lib.bind(out, versioned.c_str());
}

Result<IcuLib> load_icu() {
    auto lib = DynLib::open("libicuuc", {kSoname});
    if (!lib) return std::unexpected(lib.error());
    IcuLib t;
    for (auto bound : {bind_versioned(*lib, t.casemap_open, "ucasemap_open"),
                       bind_versioned(*lib, t.utf8_to_lower, "ucasemap_utf8ToLower"),
                       bind_versioned(*lib, t.has_binary_property, "u_hasBinaryProperty"),
                       bind_versioned(*lib, t.char_type, "u_charType"),
                       bind_versioned(*lib, t.int_property, "u_getIntPropertyValue"),
                       bind_versioned(*lib, t.char_age, "u_charAge")}) {
        if (!bound) return std::unexpected(bound.error());
    }
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no Turkish or Lithuanian special casing.
    t.root_case_map = t.casemap_open("", 0, &status);
    if (U_FAILURE(status) || !t.root_case_map) return fail(CliError::message_only("Failed to load libicuuc"));
    return t;
}

// Loaded once per process; kept for the process's life.
const Result<IcuLib>& icu() {
    static const Result<IcuLib> lib = load_icu();
    return lib;
}

}  // namespace

Result<std::string> to_lower_full(std::string_view text) {
    if (!is_valid_utf8(text)) return fail(CliError::message_only("text is not valid UTF-8"));
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    const auto& lib = icu();
    if (!lib) return std::unexpected(lib.error());
    // Full lower-casing can grow a character (U+0130 takes 2 bytes and gives
    // 3); one retry with the size ICU asks for covers every case.
    std::string out(text.size() + text.size() / 2 + 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = lib->utf8_to_lower(lib->root_case_map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                            static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) return fail(CliError::message_only("Failed to lower-case text"));
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return fail(CliError::message_only("Failed to lower-case text"));
}

bool is_alphabetic(char32_t c) {
    const auto& lib = icu();
    if (!lib) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return lib->has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_number(char32_t c) {
    const auto& lib = icu();
    if (!lib) return c >= '0' && c <= '9';
    auto category = lib->char_type(static_cast<UChar32>(c));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

namespace {

// The columns of a character that is no combining mark, zero-width or
// format character: 2 for East Asian wide and full-width, else 1.
int east_asian_width(const IcuLib& lib, UChar32 u) {
    auto width = lib.int_property(u, UCHAR_EAST_ASIAN_WIDTH);
    return (width == U_EA_WIDE || width == U_EA_FULLWIDTH) ? 2 : 1;
}

// Zero width space, Hangul medial vowels.
bool is_zero_width_exception(char32_t c) { return c == 0x200B || (c >= 0x1160 && c <= 0x11FF); }

}  // namespace

int display_width(char32_t c) {
    if (c < 0x300) return 1;
    const auto& lib = icu();
    if (!lib) return 1;
    auto u = static_cast<UChar32>(c);
    auto category = lib->char_type(u);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
    if (is_zero_width_exception(c)) return 0;
    return east_asian_width(*lib, u);
}

namespace {

// The dashboard's own box drawing and symbols: the frame is built of them,
// so a terminal that drew them otherwise could not show it at all.
bool dashboard_symbol(char32_t c) {
    return (c >= 0x2500 && c <= 0x259F) || (c >= 0x2800 && c <= 0x28FF) || c == 0x25B8 || c == 0x26A0 || c == 0x2713 ||
           c == 0x2717 || c == 0xFFFD;
}

// Symbols counted wider than their East Asian width says: the C library, and
// so the terminals that ask it, draws them in two columns.
bool counted_wide(char32_t c) { return (c >= 0x3248 && c <= 0x324F) || (c >= 0x4DC0 && c <= 0x4DFF); }

// Whether every terminal draws `c` in the columns the cell gives it:
// letters, marks, numbers, punctuation, spaces and mathematical, currency
// and modifier symbols that Unicode 3.2 (2002) already had, when they are no
// emoji or part of one, and the dashboard's own symbols. Other symbols are
// where Unicode and terminals have counted widths anew (emoji presentation,
// the East Asian symbols); a terminal draws a private-use character as its
// font's icon, a spacing mark maybe into the cluster before it, and a
// character newer than its tables as it guesses.
bool certain_width(const IcuLib& lib, UChar32 u, std::int8_t category) {
    const auto c = static_cast<char32_t>(u);
    if (dashboard_symbol(c)) return true;
    if (counted_wide(c)) return false;
    switch (category) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
        case U_CONNECTOR_PUNCTUATION:
        case U_DASH_PUNCTUATION:
        case U_START_PUNCTUATION:
        case U_END_PUNCTUATION:
        case U_INITIAL_PUNCTUATION:
        case U_FINAL_PUNCTUATION:
        case U_OTHER_PUNCTUATION:
        case U_SPACE_SEPARATOR:
        case U_MATH_SYMBOL:
        case U_CURRENCY_SYMBOL:
        case U_MODIFIER_SYMBOL: break;
        default: return false;
    }
    UVersionInfo age{};
    lib.char_age(u, age);
    if (age[0] > 3 || (age[0] == 3 && age[1] > 2)) return false;
    for (auto property : {UCHAR_EMOJI, UCHAR_EXTENDED_PICTOGRAPHIC, UCHAR_EMOJI_COMPONENT, UCHAR_VARIATION_SELECTOR}) {
        if (lib.has_binary_property(u, property)) return false;
    }
    return true;
}

// The Hangul jamo that follow a syllable's first take no column.
bool is_trailing_jamo(char32_t c) { return (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF); }

CellWidth look_up_cell_width(char32_t c) {
    // The soft hyphen is the only format character below the combining marks.
    if (c == 0xAD) return CellWidth{kDisputedWidth, false};
    const auto& lib = icu();
    // Without ICU nothing but the frame's own symbols has a width to trust.
    if (!lib) return CellWidth{1, !dashboard_symbol(c)};
    auto u = static_cast<UChar32>(c);
    const std::int8_t category = lib->char_type(u);
    const bool uncertain = !certain_width(*lib, u, category);
    switch (category) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK: return CellWidth{0, uncertain};
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        // Not assigned yet, noncharacters among them: no terminal knows them.
        case U_UNASSIGNED: return CellWidth{kDisputedWidth, false};
        case U_FORMAT_CHAR:
            // The zero-width non-joiner, and the tags that spell a subdivision
            // flag.
            if (c == 0x200C || (c >= 0xE0020 && c <= 0xE007F)) return CellWidth{0, uncertain};
            // The zero-width joiner: some terminals join the character after
            // it into the cell of the one before (an emoji sequence in the
            // columns of its first emoji), others draw both apart. Without it
            // every terminal draws them apart, as the cells count them.
            if (c == 0x200D) return CellWidth{kLeftOut, false};
            return CellWidth{kDisputedWidth, false};
        case U_OTHER_LETTER:
            // Besides marks and format characters, only the Hangul fillers are
            // default-ignorable letters.
            if (lib->has_binary_property(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return CellWidth{kDisputedWidth, false};
            if (is_trailing_jamo(c)) return CellWidth{0, uncertain};
            break;
        default: break;
    }
    if (counted_wide(c)) return CellWidth{2, uncertain};
    return CellWidth{east_asian_width(*lib, u), uncertain};
}

// What each code point looked up gave, kept: 0 for not looked up yet, else
// the columns plus 3 in the low bits and kUncertainBit. Threads that look a
// character up at once store the same byte.
constexpr std::uint8_t kKnownBit = 0x80;
constexpr std::uint8_t kUncertainBit = 0x40;
std::atomic<std::uint8_t> kept_widths[0x110000];

}  // namespace

CellWidth cell_width(char32_t c) {
    if (c < 0x80) return CellWidth{1, false};
    if (c > 0x10FFFF) return CellWidth{kDisputedWidth, false};
    auto& kept = kept_widths[c];
    std::uint8_t known = kept.load(std::memory_order_relaxed);
    if (known == 0) {
        const CellWidth width = look_up_cell_width(c);
        known = static_cast<std::uint8_t>(kKnownBit | (width.uncertain ? kUncertainBit : 0) | (width.columns + 3));
        kept.store(known, std::memory_order_relaxed);
    }
    return CellWidth{(known & 0x0F) - 3, (known & kUncertainBit) != 0};
}

}  // namespace lmr::platform::unicode
