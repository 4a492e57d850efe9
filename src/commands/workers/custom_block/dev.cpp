/*
 * Resolves the worker directory, picks the runner of the package manager detected there, prints
 * the command and runs it in that directory with the three standard streams inherited. The
 * runner's argument list is built once and used twice, as display text for the "Running" line and
 * unchanged as the child's argv. Terminal signals are ignored just for the length of the child's
 * run. A failed start and a non-zero exit become different errors.
 */
#include "commands/workers/custom_block/dev.hpp"

#include <signal.h>

#include <filesystem>
#include <system_error>

#include "output/console.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "output/visible_controls.hpp"
#include "platform/process.hpp"
#include "platform/process_input.hpp"

namespace lmr::commands::workers {

namespace {

namespace fs = std::filesystem;

Result<fs::path> worker_directory(const std::optional<fs::path>& given) {
    std::error_code ec;
    if (!given) {
        fs::path current = fs::current_path(ec);
        if (ec) return fail(CliError::io("Failed to determine current directory", Cause::from_errno(ec.value())));
        return current;
    }
    // canonical() needs the path to exist and resolves symbolic links, so a missing directory is
    // told apart here from other failures, and the later steps work with one absolute path.
    fs::path resolved = fs::canonical(*given, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        return fail(CliError::api("Worker directory not found: " + output::shown_path(*given),
                                  "Provide a valid path to a worker directory."));
    }
    if (ec) {
        return fail(CliError::io("Failed to resolve worker directory " + output::shown_path(*given), Cause::from_errno(ec.value())));
    }
    if (!fs::is_directory(resolved, ec)) {
        return fail(CliError::api("Path is not a directory: " + output::shown_path(resolved),
                                  "Provide a path to a worker directory, not a file."));
    }
    return resolved;
}

// While the dev shell owns the terminal, Ctrl+C and Ctrl+\ are its to handle:
// the program waits for it and passes its exit code on instead of dying first.
class TerminalSignalsToChild {
public:
    // Keeps the previous dispositions in the members, so the destructor puts back what was in
    // force before rather than the defaults.
    TerminalSignalsToChild() {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &old_int_);
        ::sigaction(SIGQUIT, &ignore, &old_quit_);
    }
    ~TerminalSignalsToChild() {
        ::sigaction(SIGINT, &old_int_, nullptr);
        ::sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    // A copy would restore the old handlers a second time, possibly while another guard is still
    // meant to hold them.
    TerminalSignalsToChild(const TerminalSignalsToChild&) = delete;
    TerminalSignalsToChild& operator=(const TerminalSignalsToChild&) = delete;

private:
    struct sigaction old_int_{};
    struct sigaction old_quit_{};
};

}  // namespace

std::vector<std::string> dev_shell_arguments(projects::ProjectPackageManager manager, const CustomBlockDevArgs& args) {
    std::vector<std::string> arguments;
    for (auto leading : projects::runner_arguments(manager)) arguments.emplace_back(leading);
    arguments.emplace_back(kDevShellPackage);
    if (args.port) {
        arguments.emplace_back("--port");
        arguments.push_back(std::to_string(*args.port));
    }
    // The pass-through words come last, after the package name, so they reach the dev shell after
    // its own options: port 3000 with "--open" ends in "--port", "3000", "--open".
    arguments.insert(arguments.end(), args.passthrough.begin(), args.passthrough.end());
    return arguments;
}

std::string display_command_arguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += output::with_visible_controls(argument);
    }
    return text;
}

CliError child_exit_error(int exit_code) { return CliError::exit({}, std::nullopt, exit_code); }

CliError runner_start_error(projects::ProjectPackageManager manager, Cause cause) {
    std::string program(projects::runner_program(manager));
    if (platform::is_program_not_found(cause)) {
        return CliError::user("Could not find " + program + ".", std::string(projects::install_hint(manager)));
    }
    return CliError::io("Failed to run " + program, std::move(cause));
}

Result<void> run_custom_block_dev(CommandContext& context, const CustomBlockDevArgs& args) {
    auto directory = worker_directory(args.path);
    if (!directory) return std::unexpected(std::move(directory.error()));
    // Detection looks at the resolved worker directory, which need not be the one the program was
    // started in.
    const auto manager = projects::detect_package_manager(*directory);
    const std::string program(projects::runner_program(manager));
    auto arguments = dev_shell_arguments(manager, args);

    std::string text = "Running " + program + " " + display_command_arguments(arguments);
    // The directory is named only when a path was given; otherwise it is the current one.
    if (args.path) text += " in " + output::shown_path(*directory);
    std::string line;
    output::append_styled(line, output::style::kDimmed, text);
    line += '\n';
    (void)output::open_styled_stderr(context.console).write_all(line);

    platform::ProcessSpec spec;
    // argv takes the raw arguments, not the display text, in which some bytes have been replaced.
    spec.argv.push_back(program);
    spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
    spec.cwd = directory->string();
    spec.in = platform::Stdio::Inherit;
    spec.out = platform::Stdio::Inherit;
    spec.err = platform::Stdio::Inherit;
    // The lambda bounds the guard's lifetime: the old signal handling is back before either
    // failure below is turned into an error.
    Step<platform::ProcessResult> ran = [&] {
        TerminalSignalsToChild guard;
        return context.run_process(spec);
    }();
    if (!ran) return fail(runner_start_error(manager, std::move(ran.error())));
    if (ran->exit_code != 0) return fail(child_exit_error(ran->exit_code));
    return {};
}

}  // namespace lmr::commands::workers
