/*
 * Declares the shell argument, works out the path by which a shell calls the program back, and
 * writes the registration script holding that path.
 */
#include "completions/completions_command.hpp"

#include <iterator>

#include "base/utf8.hpp"

namespace lmr::completions {

namespace fs = std::filesystem;

void add_completions_args(cli::Command& command) {
    command.add_arg(cli::Arg::positional("shell")
                        .help("Shell to generate completions for")
                        .required()
                        .possible_values({{"bash"}, {"elvish"}, {"fish"}, {"powershell"}, {"zsh"}})
                        .value_parser([](std::string_view text) -> std::expected<std::any, std::string> {
                            // Gives a Shell and not the text, the type of the field bound below.
                            auto shell = parse_shell(text);
                            if (!shell) return std::unexpected("not a shell");
                            return *shell;
                        })
                        .bind(&CompletionsArgs::shell));
}

// Uses the error_code form, so a deleted or unreadable directory gives nothing instead of an
// exception.
std::optional<fs::path> current_directory() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return std::nullopt;
    return cwd;
}

// "lmr" has one component and stays as it is. "./lmr" run in /home/u becomes "/home/u/./lmr",
// while an absolute path replaces the directory when joined and so stays unchanged.
std::string completer_path(std::string_view program, const std::optional<fs::path>& cwd) {
    if (program.empty()) return "lmr";
    fs::path path{std::string(program)};
    if (std::distance(path.begin(), path.end()) < 2 || !cwd) return to_utf8_lossy(program);
    return to_utf8_lossy((*cwd / path).string());
}

Result<void> run_completions_command(Shell shell, output::Sink& out, std::string_view program) {
    std::string path = completer_path(program, program.find('/') == std::string_view::npos ? std::nullopt : current_directory());
    return wrap_completions_write_error(out.write(registration_script(shell, "lmr", path)));
}

}  // namespace lmr::completions
