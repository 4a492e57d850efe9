/*
 * Answers the completion requests that shells make through environment variables. Either entry
 * point first turns its request into a list of words, from the arguments after "--" or from a
 * Base64 payload. It then builds the command tree, asks cli::complete for candidates and prints
 * them through format_candidates. The tree is built only once there are words to complete, so
 * printing a registration script or refusing a payload doesn't build it. Write failures are
 * dropped and don't change the returned status.
 */
#include "completions/complete_request.hpp"

#include <algorithm>
#include <cstdint>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "cli/complete.hpp"
#include "cli/style.hpp"
#include "completions/completions_command.hpp"
#include "completions/shells.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "records/record.hpp"

namespace lmr::completions {

// The request of the PowerShell script: the protocol version and the words
// of the command line, the command name first, the word being completed last.
struct PowershellCompletionPayload {
    // Starts at 0, which read_powershell_payload refuses, as it accepts only version 1.
    std::uint8_t version = 0;
    std::vector<std::string> args;
};

}  // namespace lmr::completions

// Stands outside lmr::completions because a specialization must be declared in a namespace
// enclosing its template, and before records::read first uses it below.
template <>
struct lmr::records::RecordDecl<lmr::completions::PowershellCompletionPayload> {
    static constexpr std::string_view name = "PowershellCompletionPayload";
    static constexpr auto fields = std::tuple{
        field::required("version", &completions::PowershellCompletionPayload::version),
        field::required("args", &completions::PowershellCompletionPayload::args),
    };
};

namespace lmr::completions {

namespace {

std::vector<cli::Candidate> candidates_for(const std::vector<std::string>& words, const EnvVars& env, const TreeBuilder& tree) {
    cli::Command root = tree();
    cli::CompletionContext context{words, env, current_directory()};
    return cli::complete(root, context);
}

}  // namespace

// Gives the words for a payload such as version 1 with args ["lmr", "api", ""], where the empty
// last word is the one being completed.
std::optional<std::vector<std::string>> read_powershell_payload(std::string_view value) {
    auto bytes = decode_base64(value, Base64::Standard);
    if (!bytes) return std::nullopt;
    auto payload = records::read<PowershellCompletionPayload>(*bytes);
    if (!payload || payload->version != 1 || payload->args.empty()) return std::nullopt;
    return std::move(payload->args);
}

std::string format_candidates(const std::vector<cli::Candidate>& candidates, Shell shell) {
    std::string out;
    for (const auto& c : candidates) {
        // Tab and line feed are the separators of this format: a tab inside a value would be read
        // as the start of its help.
        if (output::needs_sanitizing(c.value) || c.value.find_first_of("\t\n") != std::string::npos) continue;
        out += shell == Shell::Bash ? bash_escape(c.value) : c.value;
        if (shell != Shell::Bash && !c.help.empty()) {
            std::string help = output::sanitize_for_terminal(cli::strip_escapes(c.help));
            std::string_view first = help;
            // A view into `help`, which must stay alive and unchanged until the cell is written;
            // with no line feed the whole text is kept.
            first = first.substr(0, first.find('\n'));
            out += '\t';
            out += output::plain_cell(first, true);
        }
        out += '\n';
    }
    return out;
}

std::optional<int> answer_env_completion(std::span<const std::string> argv, const EnvVars& env, output::Console& console,
                                         const TreeBuilder& tree) {
    auto request = env.get("COMPLETE");
    if (!request || request->empty() || *request == "0") return std::nullopt;
    auto shell = parse_shell(*request);
    if (!shell) {
        std::string message = cli::styled(output::style::kErrorLabel, "error:") + " unknown shell " + output::in_single_quotes(*request) +
                              ", expected one of bash, elvish, fish, powershell, zsh\n";
        (void)cli::write_styled(console.err, message, env);
        return 2;
    }
    // Skips the program name; the test for an empty argv keeps the start from passing the end.
    auto dashes = std::find(argv.begin() + (argv.empty() ? 0 : 1), argv.end(), "--");
    if (dashes == argv.end()) {
        std::string program = argv.empty() ? std::string() : argv.front();
        auto cwd = program.find('/') == std::string::npos ? std::nullopt : current_directory();
        (void)console.out.write(registration_script(*shell, "lmr", completer_path(program, cwd)));
        return 0;
    }
    std::vector<std::string> words;
    for (auto it = dashes + 1; it != argv.end(); ++it) words.push_back(to_utf8_lossy(*it));
    // A "--" with nothing after it is still a request: no output, status 0.
    if (words.empty()) return 0;
    (void)console.out.write(format_candidates(candidates_for(words, env, tree), *shell));
    return 0;
}

bool answer_powershell_completion(const EnvVars& env, output::Sink& out, const TreeBuilder& tree) {
    // Present is enough, whatever the bytes: the request is answered (with
    // nothing, when it cannot be read) instead of running a command.
    auto value = env.raw("LMR_COMPLETE_PAYLOAD");
    if (!value) return false;
    if (auto words = read_powershell_payload(to_utf8_lossy(*value))) (void)out.write(format_candidates(candidates_for(*words, env, tree), Shell::Powershell));
    return true;
}

}  // namespace lmr::completions
