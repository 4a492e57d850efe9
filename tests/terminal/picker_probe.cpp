// Runs the workspace choice of `apps link` on the real terminal, for the
// tmux-driven picker test: prints the chosen workspace ID on standard output,
// or the error and exit code 1.
#include <cstdio>

#include "commands/workspace_picker.hpp"

int main() {
    auto& console = lmr::output::Console::process();
    auto chosen = lmr::commands::select_workspace(console, lmr::config::Environment::Prod, std::nullopt);
    if (!chosen) {
        std::fprintf(stderr, "error: %s\n", chosen.error().display().c_str());
        if (!chosen.error().cause().empty()) std::fprintf(stderr, "cause: %s\n", chosen.error().cause().text().c_str());
        return 1;
    }
    std::printf("%s\n", chosen->c_str());
    return 0;
}
