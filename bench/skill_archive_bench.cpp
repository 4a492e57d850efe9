// Packs, then extracts, a generated skill of 10,000 files and 1 GiB in all
// (default; the sizes can be given as arguments) and reports the time of
// each step and the process's peak memory, which must stay flat: contents
// are streamed in bounded blocks both ways. The pack is measured against
// `zip -r -6` over the same tree, which it should not be slower than.
//
//   skill_archive_bench [files] [total MiB] [work directory]
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "commands/skills/archive.hpp"
#include "output/console.hpp"
#include "peak_rss.hpp"

namespace fs = std::filesystem;

namespace {

template <class F>
double timed(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::atol(argv[1]) : 10000;
    const long total_mib = argc > 2 ? std::atol(argv[2]) : 1024;
    std::string pattern = ((argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path()) / "lmr-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    fs::path work = pattern;
    fs::path skill = work / "skill";

    // Half the files are small text; one in a hundred carries the bulk as
    // poorly compressible bytes, so both directions move real data.
    std::mt19937_64 random(42);
    const long big_files = std::max(1L, files / 100);
    const std::uint64_t big_size = static_cast<std::uint64_t>(total_mib) * 1024 * 1024 / static_cast<std::uint64_t>(big_files);
    std::string block(1 << 20, '\0');
    for (long i = 0; i < files; ++i) {
        fs::path file = skill / ("dir" + std::to_string(i % 100)) / ("file" + std::to_string(i) + ".txt");
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        if (i % 100 == 0) {
            for (std::uint64_t left = big_size; left > 0;) {
                for (std::size_t j = 0; j < block.size(); j += 8) {
                    std::uint64_t r = random();
                    std::memcpy(block.data() + j, &r, 8);
                }
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
                out.write(block.data(), static_cast<std::streamsize>(n));
                left -= n;
            }
        } else {
            out << "line " << i << "\n";
        }
    }

    lmr::output::StringSink out_sink, err_sink;
    lmr::MapEnv env;
    lmr::output::Console console{out_sink, err_sink, false, env};
    const long before = peak_rss_kib();
    int status = 0;
    fs::path zip = work / "skill-files.zip";
    double pack = timed([&] {
        auto collected = lmr::commands::skills::collect_skill_files(skill, console);
        if (!collected || !lmr::commands::skills::pack_skill_zip(skill, *collected, zip)) status = 1;
    });
    // The same tree through Info-ZIP at the same level, when it is installed.
    const std::string zip_command = "cd '" + skill.string() + "' && zip -q -r -6 '" + (work / "zip-r.zip").string() + "' .";
    bool zip_ran = true;
    double zip_pack = timed([&] { zip_ran = std::system(zip_command.c_str()) == 0; });
    fs::create_directories(work / "out");
    double extract = timed([&] {
        // The sizes are the bench's own choice: the download's limits would
        // refuse its default gigabyte.
        constexpr auto kNoLimit = std::numeric_limits<std::uint64_t>::max();
        if (!lmr::commands::skills::read_skill_zip(zip, work / "out", console, kNoLimit, kNoLimit)) status = 1;
    });
    std::printf("files %ld, data %ld MiB, archive %.1f MiB\n", files, total_mib,
                static_cast<double>(fs::file_size(zip)) / (1024.0 * 1024.0));
    std::printf("pack    %.2f s\nextract %.2f s\n", pack, extract);
    if (zip_ran) {
        std::printf("zip -r -6 %.2f s (pack / zip %.2f)\n", zip_pack, pack / zip_pack);
    } else {
        std::printf("zip -r -6 did not run\n");
    }
    std::printf("peak memory %ld KiB (%ld KiB before packing)\n", peak_rss_kib(), before);
    fs::remove_all(work);
    return status;
}
