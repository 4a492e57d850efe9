// The sanitiser passes over long runs sixteen bytes at a time; whatever the
// blocks meet, and wherever it falls among them, the text must read as if it
// were walked one character at a time by the rule.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "output/sanitize.hpp"

namespace lmr::output {
namespace {

// The rule, one character at a time: controls other than line feed and tab
// dropped (C0, DEL, U+0080 to U+009F), each maximal ill-formed part shown as
// one U+FFFD, everything else kept.
std::string by_the_rule(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const long n = utf8_sequence_length(text, i);
        if (n < 0) {
            out += "\uFFFD";
            i += static_cast<std::size_t>(-n);
            continue;
        }
        const auto code_point = *decode_utf8(text, i).code_point;
        const bool control = (code_point < 0x20 && code_point != '\n' && code_point != '\t') ||
                             (code_point >= 0x7F && code_point < 0xA0);
        if (!control) out.append(text.substr(i, static_cast<std::size_t>(n)));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

void expect_as_the_rule(std::string_view text) {
    const std::string expected = by_the_rule(text);
    const std::string shown = testing::PrintToString(std::string(text));
    ASSERT_EQ(sanitize_for_terminal(text), expected) << shown;
    std::string appended = "x\xe2";
    append_sanitized(appended, text);
    ASSERT_EQ(appended, "x\xe2" + expected) << shown;
    ASSERT_EQ(needs_sanitizing(text), expected != text) << shown;
}

// Each kind of thing a block may meet, at every offset of a frame of plain,
// wide or mixed text long enough to span a few blocks: where the frame is
// cut inside a character, that is one more ill-formed part to read.
TEST(SanitizeBlocks, WhateverTheBlocksMeetReadsAsTheRule) {
    const std::vector<std::string> probes = {
        "",          "\x1b",         "\t",           "\n",           "\r",           "\x7f",       "\xc2\x80",
        "\xc2\x9f",  "\xc2\xa0",     "\xc2",         "\xdf\xbf",     "\xe0\xa0\x80", "\xe0\x9f\x80", "\xed\x9f\xbf",
        "\xed\xa0\x80", "\xef\xbf\xbf", "\xe4\xb8",  "\xe4\x41",     "\xf0\x90\x80\x80", "\xf0\x8f\x80\x80",
        "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf0\x9f\x98", "\xf5\x80", "\xff", "\x80", "\xbf\xbf",
        "\xc0\xaf", "\xc1\xbf", "\x9b" "2J",
    };
    const std::vector<std::string> frames = {
        std::string(48, 'a'),
        "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa"
        "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa",
        "caf\xc3\xa9 \xf0\x9f\x98\x80 na\xc3\xafve \xe2\x9c\x94 \xf0\x9f\x91\x8d\xc3\xa9\xc3\xa9 text\tand more\n",
    };
    for (const auto& frame : frames) {
        for (const auto& probe : probes) {
            for (std::size_t at = 0; at <= frame.size(); ++at) {
                expect_as_the_rule(frame.substr(0, at) + probe + frame.substr(at));
                // Two of a kind, a block apart and side by side.
                expect_as_the_rule(frame.substr(0, at) + probe + frame + probe + probe + frame.substr(at));
            }
        }
    }
}

// Random text drawn mostly from bytes that lead, continue or stop a
// character, at lengths around a block's.
TEST(SanitizeBlocks, RandomTextReadsAsTheRule) {
    const unsigned char alphabet[] = {'a',  ' ',  '\t', '\n', 0x1b, 0x7f, 0x80, 0x8f, 0x9b, 0x9f, 0xa0, 0xbf, 0xc0,
                                      0xc2, 0xc3, 0xdf, 0xe0, 0xe4, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0x90, 0xb8};
    std::mt19937 random(20261225);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<std::size_t> length(0, 70);
    for (int round = 0; round < 20000; ++round) {
        std::string text(length(random), 'a');
        for (char& c : text) c = static_cast<char>(alphabet[pick(random)]);
        expect_as_the_rule(text);
    }
}

// Short texts, as a table's cells are, are looked at whole before the
// machine (a word at a time, or one walk with no branch a byte): every
// length around a word's and a block's, plain or with one byte or character
// of each kind at every place, alone and after a change (where the machine
// takes the rest), and at every alignment. Plain bytes stand around the
// text, so that a look past its ends would pass what it must not.
TEST(SanitizeBlocks, ShortTextsReadAsTheRule) {
    const std::vector<std::string> probes = {
        "",         std::string(1, '\0'), "\t",       "\n",       "\r",   "\x1b", "\x1f", " ",    "~",
        "\x7f",     "\x80",               "\x9b",     "\xa0",     "\xbf", "\xc2", "\xdf", "\xe0", "\xfe",
        "\xff",     "\xc2\x85",           "\xc2\xa0", "\xc3\xa9", "\xe6\xbc", "\xe6\xbc\xa2", "\xf0\x9f\x98\x80",
    };
    std::string plain;
    for (char c = ' '; plain.size() < 72; c = c == '~' ? ' ' : static_cast<char>(c + 1)) plain.push_back(c);
    for (std::size_t length = 0; length <= 72; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const auto& probe : probes) {
                if (at + probe.size() > length || (probe.empty() && at > 0)) continue;
                const std::string text =
                    plain.substr(0, at) + probe + plain.substr(at + probe.size(), length - at - probe.size());
                for (const std::string before : {"", "\x1b"}) {
                    const std::size_t align = (at + length) % 8;
                    const std::string around = std::string(align, '#') + before + text + "#######";
                    expect_as_the_rule(std::string_view(around).substr(align, before.size() + length));
                }
            }
        }
    }
}

}  // namespace
}  // namespace lmr::output
