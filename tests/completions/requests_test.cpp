// The PowerShell payload, the candidate lines and the registration scripts.
#include <gtest/gtest.h>

#include "completions/complete_request.hpp"
#include "completions/completions_command.hpp"
#include "completions/shells.hpp"
#include "main/startup.hpp"

namespace lmr::completions {
namespace {

// Base64 of the given text, standard alphabet with padding.
std::string b64(std::string_view text) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Takes whole groups of three bytes. Writing i + 2 < size avoids the subtraction size - 2,
    // which would wrap for short texts.
    for (; i + 2 < text.size(); i += 3) {
        // The casts matter where char is signed: a byte above 0x7f would otherwise spread its sign
        // bit over the others.
        std::uint32_t n = (std::uint8_t(text[i]) << 16) | (std::uint8_t(text[i + 1]) << 8) | std::uint8_t(text[i + 2]);
        // Cuts the 24 bits into four digits of 6 bits, highest first. "lmr" is 0x6c6d72, which
        // gives 27, 6, 53, 50 and so "bG1y".
        for (int s = 18; s >= 0; s -= 6) out += kDigits[(n >> s) & 63];
    }
    // One byte left over fills two digits and takes two padding signs: "l" becomes "bA==". Two
    // bytes fill three digits and take one.
    if (i + 1 == text.size()) {
        std::uint32_t n = std::uint8_t(text[i]) << 16;
        out += std::string{kDigits[(n >> 18) & 63], kDigits[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        std::uint32_t n = (std::uint8_t(text[i]) << 16) | (std::uint8_t(text[i + 1]) << 8);
        out += std::string{kDigits[(n >> 18) & 63], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
    }
    return out;
}

TEST(PowershellPayload, ReadingRules) {
    using Words = std::vector<std::string>;
    auto read = [](std::string_view json) { return read_powershell_payload(b64(json)); };
    EXPECT_EQ(read(R"({"version":1,"args":["lmr",""]})"), (Words{"lmr", ""}));
    // The order of the keys is free, unknown keys are skipped, and white space after the object is
    // allowed.
    EXPECT_EQ(read(R"({"args":["lmr","w"],"other":{"x":[1]},"version":1} )" "\n"), (Words{"lmr", "w"}));
    // The same payload may also come as an array, with the version first and the arguments second.
    EXPECT_EQ(read(R"([1,["lmr",""]])"), (Words{"lmr", ""}));
    // The version has to be the integer 1, so 1.0 is refused as well. Also refused are a repeated
    // or missing key, an empty argument list, an argument that is no string, an extra array
    // element and text after the value.
    for (const char* refused : {R"({"version":2,"args":["lmr",""]})", R"({"version":1,"args":[]})", R"({"version":1})",
                                R"({"args":["lmr"]})", R"({"version":1,"args":["lmr"],"args":["lmr"]})",
                                R"({"version":1,"args":["lmr"]} x)", R"({"version":256,"args":["lmr"]})",
                                R"({"version":-1,"args":["lmr"]})", R"({"version":1.0,"args":["lmr"]})",
                                R"({"version":1,"args":["lmr",3]})", R"([1,["lmr"],3])", R"("lmr")", ""}) {
        EXPECT_EQ(read(refused), std::nullopt) << refused;
    }
    // Without its padding the value is refused.
    std::string unpadded = b64(R"({"version":1,"args":["lmr",""]})");
    while (unpadded.ends_with('=')) unpadded.pop_back();
    EXPECT_EQ(read_powershell_payload(unpadded), std::nullopt);
}

TEST(PowershellPayload, AnsweredWithValueTabFirstHelpLine) {
    // Runs one request and returns what was printed. A set variable counts as answered even when
    // its payload is refused; the shell then simply gets no candidates.
    auto answer = [](std::string payload_value) {
        output::StringSink out;
        MapEnv env{{"LMR_COMPLETE_PAYLOAD", std::move(payload_value)}};
        bool answered = answer_powershell_completion(env, out, [] { return main::adjust_command_tree_for_experiments({}); });
        EXPECT_TRUE(answered);
        return out.text();
    };
    EXPECT_EQ(answer(b64(R"({"version":1,"args":["lmr","wo"]})")), "workers\tManage workers (Beta)\n");
    // Values without help have no tab after them. The empty last word asks for all values of
    // --env.
    EXPECT_EQ(answer(b64(R"({"version":1,"args":["lmr","--env",""]})")), "local\ndev\nstg\nprod\n");
    EXPECT_EQ(answer(""), "");
    EXPECT_EQ(answer("not base64!"), "");

    output::StringSink out;
    // With the variable unset the function returns false, which tells the caller that this is no
    // completion request.
    EXPECT_FALSE(answer_powershell_completion(MapEnv{}, out, [] { return main::adjust_command_tree_for_experiments({}); }));
}

TEST(CandidateLines, HelpIsItsFirstLinePlain) {
    // Help is cut at the first line break and loses its terminal codes, because a second line
    // would be read as another candidate.
    std::vector<cli::Candidate> candidates{{"a", "first\r\nsecond"}, {"b", ""}, {"c", "\x1b[1mbold\x1b[0m"}};
    EXPECT_EQ(format_candidates(candidates, Shell::Fish), "a\tfirst\nb\nc\tbold\n");
    EXPECT_EQ(format_candidates(candidates, Shell::Bash), "a\nb\nc\n");
}

TEST(CandidateLines, OutsideValuesAreQuotedForBashOrDroppedWhenNoQuotingHolds) {
    // Four of the eight values hold a line feed, a tab or another control character and are
    // dropped whole, since a cleaned value would no longer be the one offered. In the last entry
    // the controls are in the help, which is cleaned instead, leaving "help line".
    std::vector<cli::Candidate> candidates{{"/v1/c; touch x #", "evil"},
                                           {"/v1/n\nrm -rf ~", ""},
                                           {"/v1/tab\tx", ""},
                                           {"/v1/esc\x1b[2J", ""},
                                           {"/v1/c1\xc2\x9b", ""},
                                           {"$(id)`id`'\"\\!*?[]{}<>|&~", ""},
                                           {"--env=dev", ""},
                                           {"caf\xc3\xa9/{id}", "help\x1b[2J\r\x07 line"}};
    // Characters with a meaning for bash get a backslash; the equals sign, the hyphens and the
    // accented letter stay as they are.
    EXPECT_EQ(format_candidates(candidates, Shell::Bash),
              "/v1/c\\;\\ touch\\ x\\ \\#\n"
              "\\$\\(id\\)\\`id\\`\\'\\\"\\\\\\!\\*\\?\\[\\]\\{\\}\\<\\>\\|\\&\\~\n"
              "--env=dev\n"
              "caf\xc3\xa9/\\{id\\}\n");
    // The other shells quote what they insert: the value goes as it is.
    EXPECT_EQ(format_candidates(candidates, Shell::Fish),
              "/v1/c; touch x #\tevil\n"
              "$(id)`id`'\"\\!*?[]{}<>|&~\n"
              "--env=dev\n"
              "caf\xc3\xa9/{id}\thelp line\n");
}

TEST(Registration, CompleterPathIsQuotedForEachShell) {
    // Holds what could break out of quotes or be expanded: a single quote, a command substitution,
    // a backslash and backticks.
    const std::string nasty = "/opt/it's $(touch pwned) \\ `x`/lmr";
    // Inside single quotes just the quote itself needs care: the string is closed, an escaped
    // quote is added, and the string is opened again. Zsh takes the same form.
    EXPECT_NE(registration_script(Shell::Bash, "lmr", nasty).find("COMPLETE=bash '/opt/it'\\''s $(touch pwned) \\ `x`/lmr' --"),
              std::string::npos);
    EXPECT_NE(registration_script(Shell::Zsh, "lmr", nasty).find("COMPLETE=zsh '/opt/it'\\''s $(touch pwned) \\ `x`/lmr' --"),
              std::string::npos);
    // Elvish writes a quote inside single quotes by doubling it, as PowerShell does below.
    EXPECT_NE(registration_script(Shell::Elvish, "lmr", nasty).find("    '/opt/it''s $(touch pwned) \\ `x`/lmr' -- $@words"),
              std::string::npos);
    // Fish quotes the path inside a command that is itself quoted.
    EXPECT_NE(registration_script(Shell::Fish, "lmr", nasty).find(R"('(COMPLETE=fish \'/opt/it\\\'s $(touch pwned) \\\\ `x`/lmr\' -- )"),
              std::string::npos);
    std::string ps = registration_script(Shell::Powershell, "lmr", "C:\\Tools\\it's\\lmr.exe");
    EXPECT_TRUE(ps.starts_with("\nRegister-ArgumentCompleter -Native -CommandName 'lmr' -ScriptBlock {\n"));
    EXPECT_NE(ps.find("        $results = & 'C:\\Tools\\it''s\\lmr.exe' 2>$null\n"), std::string::npos);
    EXPECT_TRUE(ps.ends_with("\n    }\n}\n"));
}

TEST(Registration, CompleterPath) {
    EXPECT_EQ(completer_path("", std::nullopt), "lmr");
    // A bare name stays bare, so the shell looks it up in PATH even when the directory is known.
    EXPECT_EQ(completer_path("lmr", std::filesystem::path("/home/u")), "lmr");
    // A relative path with a slash is joined to the directory, because the script may later run
    // from elsewhere. The "./" in it is not tidied away.
    EXPECT_EQ(completer_path("./bin/lmr", std::filesystem::path("/home/u")), "/home/u/./bin/lmr");
    EXPECT_EQ(completer_path("/usr/bin/lmr", std::filesystem::path("/home/u")), "/usr/bin/lmr");
    // With no directory known, the relative path is kept as it is.
    EXPECT_EQ(completer_path("./lmr", std::nullopt), "./lmr");
    // A byte that is not valid UTF-8 is replaced by U+FFFD, so the script itself stays valid text.
    EXPECT_EQ(completer_path("/opt/\xff/lmr", std::nullopt), "/opt/\xEF\xBF\xBD/lmr");
}

}  // namespace
}  // namespace lmr::completions
