/*
 * Checks the exact text that report_error and the status-line printers write to standard error,
 * and the structured report that to_report makes from an error. Each printing test builds a
 * Fixture, whose console writes to two in-memory sinks, prints through it and compares the whole
 * error sink with the expected lines. The fixture's environment decides whether colour sequences
 * appear.
 */
#include "error/report.hpp"

#include <gtest/gtest.h>

#include "output/console.hpp"

namespace lmr {
namespace {

// Standard error is a terminal, coloured unless NO_COLOR says otherwise.
struct Fixture {
    // This body runs after the console member has been built, so the plain expectations need the
    // console to consult env when it prints, not when it is constructed.
    explicit Fixture(bool colour = false) {
        if (!colour) env.set("NO_COLOR", "1");
    }
    output::StringSink out;
    output::StringSink err{true};
    MapEnv env;
    // Declared last because members are initialised in order of declaration and the console is
    // built from the three above.
    output::Console console{out, err, false, env};
};

TEST(ReportError, LinesWithoutColour) {
    struct Case {
        const char* name;
        CliError error;
        bool verbose;
        std::string expected;
    };
    // A hint is split at line feeds, and a carriage return before one goes with it. A final line
    // feed opens no further line: "one\r\ntwo\n" gives two hint lines, "\n" gives one empty line
    // and "" gives none. Causes print only when verbose is set, outermost first and after the
    // hints. Each byte that is not valid UTF-8 in these rows becomes its own U+FFFD, so
    // "w\xc0\xaf" shows two of them.
    const Case cases[] = {
        {"two hint lines", CliError::user("No workspace selected.", "Run `lmr login`.\nOr set LUMORA_WORKSPACE_ID."), false,
         "error: No workspace selected.\n  hint: Run `lmr login`.\n  hint: Or set LUMORA_WORKSPACE_ID.\n"},
        {"crlf and final line feed", CliError::auth("a", "one\r\ntwo\n"), false, "error: a\n  hint: one\n  hint: two\n"},
        {"empty hint prints no line", CliError::user("u", ""), true, "error: u\n"},
        {"lone line feed is one empty line", CliError::user("u", "\n"), false, "error: u\n  hint: \n"},
        {"io cause chain only when verbose", CliError::io("Failed to write output", Cause("Broken pipe").caused_by(Cause("inner"))),
         true, "error: Failed to write output\n  caused by: Broken pipe\n  caused by: inner\n"},
        {"io without verbose", CliError::io("Failed to write output", Cause("Broken pipe")), false, "error: Failed to write output\n"},
        {"keychain always has the fixed hint", CliError::keychain("Failed to fetch token from keychain", Cause("no bus")), true,
         "error: Failed to fetch token from keychain\n"
         "  hint: Set LUMORA_KEYRING=0 to use file-based auth instead of the OS keychain.\n"
         "  caused by: no bus\n"},
        {"plan kind has nothing else", CliError::workers_plan_insufficient(), true, "error: workers plan insufficient\n"},
        {"exit kind prints like any other", CliError::exit("Run failed", "See the logs.", 6), false,
         "error: Run failed\n  hint: See the logs.\n"},
        {"hint ignored on kinds without the field", CliError::with_hint(CliError::json("j", Cause("c")), "x"), false,
         "error: j\n"},
        // Messages and causes quote outside text: a path from a document, a
        // reply. CR, BS, ESC, DEL and C1 never reach the terminal.
        {"outside text loses its controls",
         CliError::io("No operation for /v1/x\r\x1b[2Jfake\b\xc2\x9b" "1m", Cause("bad\x7f\x1b]0;t\x07")), true,
         "error: No operation for /v1/x[2Jfake1m\n  caused by: bad]0;t\n"},
        {"in hints too", CliError::user("u", "see\x1b[8m hidden"), false, "error: u\n  hint: see[8m hidden\n"},
        // A file name is any bytes; what is not UTF-8 (a raw 8-bit CSI among
        // them) is shown as U+FFFD.
        {"file names show as text",
         CliError::user("`d\xff` is not a directory.", "Pass `d\xfe\x9b" "2J`."), false,
         "error: `d\uFFFD` is not a directory.\n  hint: Pass `d\uFFFD\uFFFD2J`.\n"},
        {"in causes too", CliError::io("Failed to read w\xff.json", Cause("w\xc0\xaf")), true,
         "error: Failed to read w\uFFFD.json\n  caused by: w\uFFFD\uFFFD\n"},
    };
    for (const auto& c : cases) {
        // The sinks gather everything written to them, so each row needs a new fixture; a shared
        // one would still hold the lines of earlier rows.
        Fixture f;
        report_error(f.console, c.error, c.verbose);
        EXPECT_EQ(f.err.text(), c.expected) << c.name;
        // A reported error must leave standard output untouched, so that whatever reads a
        // command's output never finds error text in it.
        EXPECT_EQ(f.out.text(), "") << c.name;
    }
}

TEST(ReportError, StylesWithColour) {
    Fixture f(true);
    // Has a hint and a cause at once, which fixes their order as well as their styles. Each styled
    // piece ends with its own reset, so neither the message nor the cause text takes on the style
    // of its label.
    report_error(f.console, CliError::io_with_hint("Failed to run npm", "Install npm.", Cause("not found")), true);
    EXPECT_EQ(f.err.text(),
              "\x1b[1m\x1b[31merror:\x1b[0m Failed to run npm\n"
              "  \x1b[1m\x1b[36mhint:\x1b[0m \x1b[2mInstall npm.\x1b[0m\n"
              "  \x1b[2mcaused by:\x1b[0m not found\n");
}

TEST(StatusLines, ShapesWithAndWithoutColour) {
    Fixture plain;
    print_success(plain.console, "Deployed");
    print_warning(plain.console, "careful\nsecond line");
    // Unlike report_error, which gives each line of a hint a line of its own, this door keeps the
    // whole message on one line.
    print_hint(plain.console, "first\nsecond");
    // Each is one line: a line feed in the message shows by its code point.
    EXPECT_EQ(plain.err.text(), "\u2714 Deployed\nwarning: careful\\u{a}second line\n  hint: first\\u{a}second\n");

    Fixture coloured(true);
    print_success(coloured.console, "Deployed");
    print_warning(coloured.console, "careful");
    print_hint(coloured.console, "h");
    EXPECT_EQ(coloured.err.text(),
              "\x1b[32m\u2714\x1b[0m Deployed\n"
              "\x1b[1m\x1b[33mwarning:\x1b[0m careful\n"
              "  \x1b[1m\x1b[36mhint:\x1b[0m \x1b[2mh\x1b[0m\n");
}

TEST(StatusLines, FileNamesShowAsText) {
    Fixture f;
    print_success(f.console, "Downloaded skill to s\xff");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 2
    // would be read as part of the escape instead of as text.
    print_warning(f.console, "Skipping d\x9b" "2J");
    EXPECT_EQ(f.err.text(), "\u2714 Downloaded skill to s\uFFFD\nwarning: Skipping d\uFFFD2J\n");
}

TEST(ErrorReportForm, CarriesMessageHintStatusAndCategory) {
    struct Case {
        CliError error;
        std::optional<std::string> hint;
        std::optional<std::uint16_t> status;
        ErrorCategory category;
    };
    // The category does not follow the exit code. An http error exits with 5 as API errors do but
    // has a category of its own, while usage and project share Input although they exit with 2 and
    // 1. The keychain row is given no hint, yet its report carries the fixed one.
    const Case cases[] = {
        {CliError::api_status("Not found", std::nullopt, 404), std::nullopt, 404, ErrorCategory::Api},
        {CliError::http("offline", "check network", Cause("c")), "check network", std::nullopt, ErrorCategory::Http},
        {CliError::keychain("k", Cause("c")), std::string(CliError::kKeychainHint), std::nullopt, ErrorCategory::Other},
        {CliError::auth("a", "login"), "login", std::nullopt, ErrorCategory::Auth},
        {CliError::usage("u"), std::nullopt, std::nullopt, ErrorCategory::Input},
        {CliError::project("p", "h"), "h", std::nullopt, ErrorCategory::Input},
        {CliError::exit("e", std::nullopt, 7), std::nullopt, std::nullopt, ErrorCategory::Api},
        {CliError::io("i", Cause("c")), std::nullopt, std::nullopt, ErrorCategory::Other},
    };
    for (const auto& c : cases) {
        std::string message = c.error.display();
        // to_report is called on an rvalue and may take the error's contents, and the rows are
        // const, so it works on a copy. The message to compare with is read beforehand.
        CliError copy = c.error;
        auto report = std::move(copy).to_report();
        EXPECT_EQ(report.message, message);
        EXPECT_EQ(report.hint, c.hint) << message;
        EXPECT_EQ(report.status, c.status) << message;
        EXPECT_EQ(report.category, c.category) << message;
    }
    EXPECT_EQ(CliError::workers_plan_insufficient().to_report().message, "workers plan insufficient");
}

}  // namespace
}  // namespace lmr
