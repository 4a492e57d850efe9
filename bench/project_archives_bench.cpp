// Worker project archives at scale, each measured in a child process so that
// its peak memory is its own:
//   pack      a project of 100,000 entries (99,000 small files in 1,000
//             directories), side by side with `tar czf` over the same files:
//             by the walk, and inside a git repository (the files added to
//             its index; tar leaves .git out). Medians of interleaved runs
//             and their ratio, the archive's size and the peak memory above
//             the start;
//   large     a project of a few large files (600 MiB of text-like random
//             data) against `tar czf`: time and the peak memory above the
//             start, which must not grow with the project;
//   sanitise  GNU tar archives of incompressible files at two sizes: time and
//             peak memory above the start, which must stay flat (one pass,
//             the entries streamed into the sanitised copy).
// Every file is generated in a temporary directory, removed at the end.
//
//   lmr_bench_project_archives [WORK_DIR [ROUNDS]]   (default: the system's temporary directory, 5 rounds)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/temp_dir.hpp"
#include "projects/archive_sanitize.hpp"
#include "projects/source_archive.hpp"
#include "peak_rss.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void write_file(const fs::path& path, std::size_t size, std::mt19937_64& random) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t word = random();
        for (std::size_t b = 0; b < 8 && i + b < size; ++b) data[i + b] = static_cast<char>(word >> (8 * b));
    }
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Hex digits: text that compresses about twofold. Written a MiB at a time,
// so that the bench's own memory stays small.
void write_text_file(const fs::path& path, std::size_t size, std::mt19937_64& random) {
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1 << 20, '0');
    for (std::size_t done = 0; done < size; done += chunk.size()) {
        for (std::size_t i = 0; i < chunk.size(); i += 16) {
            std::uint64_t word = random();
            for (std::size_t b = 0; b < 16; ++b) chunk[i + b] = "0123456789abcdef"[(word >> (4 * b)) & 15];
        }
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
    }
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// One measured run in a child process: its time and peak memory above the
// start, passed back through a pipe.
struct Sample {
    double seconds = 0;
    double peak_mib = 0;
    double archive_mib = 0;
};

template <class F>
bool in_child(F measure, Sample& sample) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        Sample s;
        bool ok = measure(s);
        if (ok) (void)!::write(fds[1], &s, sizeof s);
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    ssize_t n = ::read(fds[0], &sample, sizeof sample);
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n == static_cast<ssize_t>(sizeof sample) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double archive_mib(const lmr::projects::DeployArtifacts& packed) {
    return static_cast<double>(packed.archive_file ? packed.archive_file->size : 0) / (1 << 20);
}

bool pack_sample(const fs::path& project, bool no_git, Sample& sample) {
    return in_child(
        [&](Sample& s) {
            long before = peak_rss_kib();
            auto start = Clock::now();
            auto root = lmr::projects::SourceRoot::open(project);
            auto packed = root ? lmr::projects::pack_project_source(
                                     *root, {.no_git = no_git, .is_app = false, .app_config = std::nullopt})
                               : lmr::Result<lmr::projects::DeployArtifacts>(lmr::fail(std::move(root.error())));
            s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!packed) {
                std::printf("pack failed: %s\n", packed.error().message().c_str());
                return false;
            }
            s.archive_mib = archive_mib(*packed);
            s.peak_mib = static_cast<double>(peak_rss_kib() - before) / 1024;
            return true;
        },
        sample);
}

bool tar_sample(const fs::path& project, const fs::path& out, Sample& sample) {
    auto start = Clock::now();
    bool ok = run("tar czf '" + out.string() + "' --exclude=./.git -C '" + project.string() + "' .");
    sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sample.archive_mib = ok ? static_cast<double>(fs::file_size(out)) / (1 << 20) : 0;
    fs::remove(out);
    return ok;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Series {
    std::vector<double> lmr;
    std::vector<double> tar;
    double peak_mib = 0;
    double lmr_archive_mib = 0;
    double tar_archive_mib = 0;

    bool add(bool ok, const Sample& l, const Sample& t) {
        lmr.push_back(l.seconds);
        tar.push_back(t.seconds);
        peak_mib = std::max(peak_mib, l.peak_mib);
        lmr_archive_mib = l.archive_mib;
        tar_archive_mib = t.archive_mib;
        return ok;
    }
    void print(const char* label) const {
        double l = median(lmr);
        double t = median(tar);
        std::printf("%-30s lmr %6.3f s   tar czf %6.3f s   %.2fx   archive %6.1f MiB (tar %6.1f)   peak +%6.1f MiB\n", label,
                    l, t, l / t, lmr_archive_mib, tar_archive_mib, peak_mib);
    }
};

// The same small-file project packed by the walk and through git, each
// beside `tar czf`, the four runs interleaved round by round so that a
// change in the machine's load falls on all of them alike.
bool small_files(const fs::path& work, int rounds) {
    fs::path project = work / "project";
    std::mt19937_64 random(7);
    fs::create_directories(project);
    std::ofstream(project / "package.json") << "{}";
    for (int d = 0; d < 1000; ++d) {
        fs::path dir = project / ("d" + std::to_string(d));
        fs::create_directory(dir);
        for (int f = 0; f < 99; ++f) {
            std::string text(256, '0');
            for (char& c : text) c = "0123456789abcdef"[random() & 15];
            std::ofstream(dir / ("f" + std::to_string(f) + ".ts")) << text;
        }
    }
    fs::path repository = work / "repository";
    fs::create_directories(repository);
    if (!run("cp -a '" + project.string() + "/.' '" + repository.string() + "' && cd '" + repository.string() +
             "' && git init -q && git add -A"))
        return false;
    const fs::path out = work / "tar.tar.gz";
    Sample l, t;
    // Warm the page cache and git's index before anything is timed.
    if (!pack_sample(project, true, l) || !pack_sample(repository, false, l) || !tar_sample(project, out, t)) return false;
    Series walk, git;
    for (int round = 0; round < rounds; ++round) {
        bool ok = walk.add(pack_sample(project, true, l) && tar_sample(project, out, t), l, t);
        ok = ok && git.add(pack_sample(repository, false, l) && tar_sample(repository, out, t), l, t);
        if (!ok) return false;
    }
    walk.print("pack 100,000 entries, walk");
    git.print("pack 100,000 entries, git");
    fs::remove_all(project);
    fs::remove_all(repository);
    return true;
}

bool large_files(const fs::path& work, int rounds) {
    fs::path project = work / "large";
    fs::create_directories(project);
    std::ofstream(project / "package.json") << "{}";
    std::mt19937_64 random(13);
    for (int f = 0; f < 6; ++f) write_text_file(project / ("blob" + std::to_string(f) + ".bin"), 100 << 20, random);
    const fs::path out = work / "tar.tar.gz";
    Series large;
    Sample l, t;
    for (int round = 0; round < rounds; ++round) {
        if (!large.add(pack_sample(project, true, l) && tar_sample(project, out, t), l, t)) return false;
    }
    large.print("pack 600 MiB in 6 files, walk");
    fs::remove_all(project);
    return true;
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
    if (!run("tar -czf '" + archive.string() + "' -C '" + tree.string() + "' .")) return false;
    fs::remove_all(tree);
    Sample s;
    bool ok = in_child(
        [&](Sample& sample) {
            long before = peak_rss_kib();
            auto start = Clock::now();
            auto sanitized = lmr::projects::sanitize_archive(archive, lmr::projects::PathRule::keep(), 1ull << 30, 100'000,
                                                             lmr::projects::ArchiveKind::Source);
            sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!sanitized) {
                std::printf("sanitise failed: %s\n", sanitized.error().message().c_str());
                return false;
            }
            sample.peak_mib = static_cast<double>(peak_rss_kib() - before) / 1024;
            return true;
        },
        s);
    if (!ok) return false;
    double size_mib = static_cast<double>(fs::file_size(archive)) / (1 << 20);
    std::printf("sanitise  %6.0f MiB archive   %7.2f s   %6.1f MiB/s   peak +%6.1f MiB\n", size_mib, s.seconds,
                size_mib / s.seconds, s.peak_mib);
    fs::remove(archive);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    auto work = lmr::platform::TempDirectory::create_in(parent, "lmr-bench-");
    if (!work) {
        std::printf("cannot create a work directory in %s\n", parent.c_str());
        return 1;
    }
    bool ok = small_files(work->path(), rounds) && large_files(work->path(), std::min(rounds, 3)) &&
              sanitise(work->path(), 256) && sanitise(work->path(), 1024);
    return ok ? 0 : 1;
}
