// Worker project archives at scale, each in a child process so that its peak
// memory is its own:
//   pack      a project of 100,000 entries (99,000 small files in 1,000
//             directories) by the walk: time, archive size, and the peak
//             memory above the start, which must stay near the archive's
//             compressed size (the archive is built in memory);
//   sanitise  GNU tar archives of incompressible files at two sizes: time and
//             peak memory above the start, which must stay flat (one pass,
//             the entries streamed into the sanitised copy).
//
//   lmr_bench_project_archives [WORK_DIR]     (default: the system's temporary directory)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/temp_dir.hpp"
#include "projects/archive_sanitize.hpp"
#include "projects/source_archive.hpp"
#include "peak_rss.hpp"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, std::size_t size, std::mt19937_64& random) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t word = random();
        for (std::size_t b = 0; b < 8 && i + b < size; ++b) data[i + b] = static_cast<char>(word >> (8 * b));
    }
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Runs `measure` in a child process and prints its line there.
template <class F>
bool in_child(F measure) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        bool ok = measure();
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool pack(const fs::path& work) {
    fs::path project = work / "project";
    std::mt19937_64 random(7);
    fs::create_directories(project);
    std::ofstream(project / "package.json") << "{}";
    for (int d = 0; d < 1000; ++d) {
        fs::path dir = project / ("d" + std::to_string(d));
        fs::create_directory(dir);
        // Text-like content: hex digits compress about twofold.
        for (int f = 0; f < 99; ++f) {
            std::string text(256, '0');
            for (char& c : text) c = "0123456789abcdef"[random() & 15];
            std::ofstream(dir / ("f" + std::to_string(f) + ".ts")) << text;
        }
    }
    return in_child([&] {
        long before = peak_rss_kib();
        auto start = std::chrono::steady_clock::now();
        auto packed = lmr::projects::pack_project_source(project, {.no_git = true, .is_app = false, .app_config = std::nullopt});
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!packed) {
            std::printf("pack failed: %s\n", packed.error().message().c_str());
            return false;
        }
        double archive_mib = static_cast<double>(packed->archive.size()) / (1 << 20);
        double peak_mib = static_cast<double>(peak_rss_kib() - before) / 1024;
        std::printf("pack      100,000 entries   %7.2f s   archive %6.1f MiB   peak +%6.1f MiB (%.2fx the archive)\n",
                    took.count(), archive_mib, peak_mib, peak_mib / archive_mib);
        return true;
    });
}

bool sanitise(const fs::path& work, int files) {
    fs::path tree = work / ("tree" + std::to_string(files));
    std::mt19937_64 random(11);
    for (int f = 0; f < files; ++f) {
        fs::path dir = tree / ("d" + std::to_string(f / 100));
        fs::create_directories(dir);
        write_file(dir / ("f" + std::to_string(f)), 256 << 10, random);
    }
    fs::path archive = work / ("a" + std::to_string(files) + ".tar.gz");
    std::string command = "tar -czf '" + archive.string() + "' -C '" + tree.string() + "' .";
    if (std::system(command.c_str()) != 0) return false;
    fs::remove_all(tree);
    return in_child([&] {
        long before = peak_rss_kib();
        auto start = std::chrono::steady_clock::now();
        auto sanitized = lmr::projects::sanitize_archive(archive, lmr::projects::PathRule::keep(), 1ull << 30, 100'000,
                                                         lmr::projects::ArchiveKind::Source);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!sanitized) {
            std::printf("sanitise failed: %s\n", sanitized.error().message().c_str());
            return false;
        }
        double size_mib = static_cast<double>(fs::file_size(archive)) / (1 << 20);
        std::printf("sanitise  %6.0f MiB archive   %7.2f s   %6.1f MiB/s   peak +%6.1f MiB\n", size_mib, took.count(),
                    size_mib / took.count(), static_cast<double>(peak_rss_kib() - before) / 1024);
        return true;
    });
}

}  // namespace

int main(int argc, char** argv) {
    fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    auto work = lmr::platform::TempDirectory::create_in(parent, "lmr-bench-");
    if (!work) {
        std::printf("cannot create a work directory in %s\n", parent.c_str());
        return 1;
    }
    bool ok = pack(work->path()) && sanitise(work->path(), 256) && sanitise(work->path(), 1024);
    return ok ? 0 : 1;
}
