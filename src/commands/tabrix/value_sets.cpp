/*
 * Turns command-line words and numbers of the `tabrix` commands into typed values. Each closed set
 * is one array of words, used both to list the possible values and to find a member, so the two
 * cannot drift apart. The numeric parsers share in_range and differ only in their bounds. Failures
 * come back as message text.
 */
#include "commands/tabrix/value_sets.hpp"

#include <array>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "ids/value_parsers.hpp"

namespace lmr::commands::tabrix {

namespace {

// The hyphenated words of the column types, in member order.
constexpr std::array<std::string_view, 17> kColumnTypeWords = {
    "text",       "number",       "checkbox",       "date",       "timestamp",       "select",       "multi-select",
    "person",     "relation",     "json",           "array-text", "array-number",    "array-checkbox", "array-date",
    "array-timestamp", "array-person", "array-relation",
};
// Catches a column type added on one side only. It compares counts, not order, so two swapped
// words would still compile and yield the wrong member.
static_assert(kColumnTypeWords.size() == records::EnumDecl<records::ColumnType>::wire.size());

constexpr std::array<std::string_view, 2> kMutabilityWords = {"read-only", "read-write"};
static_assert(kMutabilityWords.size() == records::EnumDecl<records::ColumnMutability>::wire.size());

// The position of a word is the value of its RowImportFormat member, so new words go in the enum's
// order.
constexpr std::array<std::string_view, 1> kImportFormatWords = {"csv"};

// The values borrow their text, which is sound because the arrays passed in are constants with
// static storage.
template <std::size_t N>
std::vector<cli::PossibleValue> listed(const std::array<std::string_view, N>& words) {
    std::vector<cli::PossibleValue> out;
    out.reserve(N);
    for (std::string_view word : words) out.emplace_back(cli::Text::borrowed(word));
    return out;
}

// The index of the matching word becomes the enum value, so members must count up from 0 without
// gaps. For example, "multi-select" is at index 6 and gives the member with value 6.
template <class E, std::size_t N>
std::expected<E, std::string> member_of(const std::array<std::string_view, N>& words, std::string_view word) {
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == word) return static_cast<E>(i);
    }
    return std::unexpected(fmt::format("`{}` is not a listed value", word));
}

// An unsigned decimal number within [low, high], refused in the words of
// the usual integer reader and of a range check.
std::expected<std::uint64_t, std::string> in_range(std::string_view text, std::uint64_t low, std::uint64_t high) {
    // Text the integer reader refuses keeps that reader's message. A number outside the bounds
    // gets the range message: 10001 as a query limit gives "10001 is not in 1..=10000".
    auto value = ids::parse_u64_arg(text);
    if (!value) return std::unexpected(std::move(value.error().message));
    if (*value < low || *value > high) return std::unexpected(fmt::format("{} is not in {}..={}", *value, low, high));
    return *value;
}

}  // namespace

std::vector<cli::PossibleValue> column_type_values() { return listed(kColumnTypeWords); }
std::vector<cli::PossibleValue> column_mutability_values() { return listed(kMutabilityWords); }
std::vector<cli::PossibleValue> row_import_format_values() { return listed(kImportFormatWords); }

std::expected<records::ColumnType, std::string> parse_column_type_cli_value(std::string_view word) {
    return member_of<records::ColumnType>(kColumnTypeWords, word);
}
std::expected<records::ColumnMutability, std::string> parse_column_mutability_cli_value(std::string_view word) {
    return member_of<records::ColumnMutability>(kMutabilityWords, word);
}
std::expected<RowImportFormat, std::string> parse_row_import_format_cli_value(std::string_view word) {
    return member_of<RowImportFormat>(kImportFormatWords, word);
}

std::expected<SelectOptionSpec, std::string> parse_select_option(std::string_view text) {
    // Searching for the first "=" leaves later ones in the title: "a = b=c" gives the name "a" and
    // the title "b=c".
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return std::unexpected("select options must use the stable-name=Display title format");
    std::string_view name = trim_whitespace(text.substr(0, equals));
    std::string_view title = trim_whitespace(text.substr(equals + 1));
    // Tested after trimming, so " =Title" is refused for its blank name.
    if (name.empty() || title.empty()) return std::unexpected("select option names and titles cannot be empty");
    return SelectOptionSpec{std::string(name), std::string(title)};
}

std::expected<std::uint64_t, std::string> parse_query_limit_arg(std::string_view text) { return in_range(text, 1, 10000); }

// The bounds span the whole type, so only the integer reader can refuse an offset.
std::expected<std::uint64_t, std::string> parse_query_offset_arg(std::string_view text) {
    return in_range(text, 0, UINT64_MAX);
}

// Only zero falls outside this range; there is no upper limit below that of the type.
std::expected<std::uint64_t, std::string> parse_wait_timeout_arg(std::string_view text) {
    return in_range(text, 1, UINT64_MAX);
}

}  // namespace lmr::commands::tabrix
