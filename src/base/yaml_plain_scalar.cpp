#include "base/yaml_plain_scalar.hpp"

#include <algorithm>
#include <initializer_list>

#include "base/ascii.hpp"

namespace lmr {

namespace {

// Each check reads the text once from the left, without recursion, so a
// scalar of millions of digits costs no more stack than a short one.

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }
bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// Drops `c` from the front of `text`; whether it was there.
bool take(std::string_view& text, char c) {
    if (!text.starts_with(c)) return false;
    text.remove_prefix(1);
    return true;
}

bool take_sign(std::string_view& text) { return take(text, '-') || take(text, '+'); }

// Drops the run of digits at the front of `text`; whether there was one.
bool take_digits(std::string_view& text, bool (*is_digit)(char)) {
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n])) ++n;
    text.remove_prefix(n);
    return n > 0;
}

// `prefix` then digits, nothing else: 0o17, 0x1F.
bool is_prefixed_integer(std::string_view text, std::string_view prefix, bool (*is_digit)(char)) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return take_digits(text, is_digit) && text.empty();
}

// An unsigned decimal integer or float: 12, 1.5, 1., .5, 1e3, 2.5E-7.
bool is_unsigned_decimal(std::string_view text) {
    if (take(text, '.')) {
        if (!take_digits(text, is_decimal_digit)) return false;
    } else {
        if (!take_digits(text, is_decimal_digit)) return false;
        if (take(text, '.')) take_digits(text, is_decimal_digit);
    }
    if (take(text, 'e') || take(text, 'E')) {
        take_sign(text);
        if (!take_digits(text, is_decimal_digit)) return false;
    }
    return text.empty();
}

}  // namespace

bool yaml_plain_scalar_is_string(std::string_view text) {
    bool word = is_one_of(text, {"~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
                                 ".nan", ".NaN", ".NAN"});
    if (text.empty() || word) return false;
    if (is_prefixed_integer(text, "0o", is_octal_digit) || is_prefixed_integer(text, "0x", is_hex_digit)) return false;
    // Only decimal numbers and infinity take a sign.
    std::string_view magnitude = text;
    take_sign(magnitude);
    return !is_one_of(magnitude, {".inf", ".Inf", ".INF"}) && !is_unsigned_decimal(magnitude);
}

}  // namespace lmr
