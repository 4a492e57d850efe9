// Cost of the command tree per invocation: building it, parsing a line,
// rendering the root help and answering a completion request, with the heap
// allocations each makes. A run builds the root and the branch it takes;
// the whole tree is built only by walking every branch.
// Run by hand: build/bench/lmr_bench_cli_tree
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/complete.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "main/startup.hpp"

namespace {
std::size_t g_allocations = 0;
}

void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

template <class F>
void measure(const char* name, F&& step) {
    constexpr int kRounds = 2000;
    step();  // warm up
    std::size_t before = g_allocations;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) step();
    auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-34s %8.1f us  %7.0f allocations\n", name, elapsed / kRounds,
                static_cast<double>(g_allocations - before) / kRounds);
}

// Builds every deferred branch.
void walk(const lmr::cli::Command& command) {
    for (const auto& sub : command.subcommands()) walk(sub);
}

int main() {
    lmr::MapEnv env;
    const lmr::config::ExperimentSet none;
    measure("build the tree", [&] { auto root = lmr::main::adjust_command_tree_for_experiments(none); });
    measure("build the whole tree", [&] {
        auto root = lmr::main::adjust_command_tree_for_experiments(none);
        walk(root);
    });
    std::vector<std::string> line{"lmr", "--env", "dev", "workers", "env", "pull", "--file", "x.env", "-v"};
    measure("build, parse `workers env pull ...`", [&] {
        auto root = lmr::main::adjust_command_tree_for_experiments(none);
        auto outcome = lmr::cli::parse(root, line, env);
    });
    auto root = lmr::main::adjust_command_tree_for_experiments(none);
    measure("parse `workers env pull ...`", [&] { auto outcome = lmr::cli::parse(root, line, env); });
    measure("render the long root help", [&] { auto text = lmr::cli::render_help({&root}, lmr::cli::HelpKind::Long); });
    std::vector<std::string> words{"lmr", "wor"};
    measure("complete `lmr wor`", [&] {
        auto c = lmr::cli::complete(root, lmr::cli::CompletionContext{words, env, std::nullopt});
    });
    return 0;
}
