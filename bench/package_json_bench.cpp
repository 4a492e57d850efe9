// `lmr workers deploy --local-build` of a pnpm project whose package.json is
// wide rather than deep, as the detection of local packages and the staged
// copy for the install both read it: 40,000 members "kN":{} (469 KB) and
// an array of 333,000 {} (1 MB), beside one nested 1,000 deep and a tiny
// one for the cost of everything else; beside an older build given with
// --old. The aim: at most 0.5 s of CPU for each wide one.
//
//   build/bench/lmr_bench_package_json [--old OLD_LMR]
// (LMR_BENCH_RUNS sets how many times each command runs, 3 by default.)
//
// On the test VM (15 cores, shared), medians of 3: see docs/ARCHITECTURE.md
// ("A project's own files").
#include <string>
#include <vector>

#include "local_build_deploy.hpp"

int main(int argc, char** argv) {
    const auto compared = lmr::bench::builds_to_compare(argc, argv, LMR_BINARY, "[--old OLD_LMR]");
    if (!compared) return 2;
    auto wrapped = [](const std::string& deep) { return R"({"name":"demo","deep":)" + deep + "}"; };
    std::string members = "{";
    for (int i = 0; i < 40'000; ++i) members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{}";
    members += "}";
    std::string array = "[";
    for (int i = 0; i < 333'000; ++i) array += i ? ",{}" : "{}";
    array += "]";
    const std::string lockfile = "lockfileVersion: '9.0'\n";
    const std::vector<lmr::bench::DeployCase> cases = {
        {"tiny package.json", R"({"name":"demo"})", lockfile},
        {"40,000 members \"kN\":{}", members, lockfile, 0.5, 1 << 30},
        {"an array of 333,000 {}", wrapped(array), lockfile, 0.5, 1 << 30},
        {"nested 1,000 deep", wrapped(std::string(999, '[') + std::string(999, ']')), lockfile},
    };
    return lmr::bench::run_deploy_cases(*compared, cases) ? 0 : 1;
}
