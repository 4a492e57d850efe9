// The row import's dry run (its local work) over a CSV of which one record
// holds one huge quoted text field: what it reports, how long it takes, and
// the peak memory of the process, which must not grow with the field. Each
// run is a process of its own, so that one's peak does not hide another's.
// (The key set is sized ahead from the rows the file's size suggests, up to
// a cap that files of some tens of MiB reach: the peak steps up once there.)
// Usage: lmr_bench_import_huge_field [MiB ...] (default 8 100 400).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "commands/tabrix/rows/import/csv_input.hpp"
#include "commands/tabrix/rows/import/header_binding.hpp"
#include "commands/tabrix/rows/import/snapshot.hpp"
#include "commands/tabrix/rows/import/validate_rows.hpp"

extern char** environ;

namespace imp = lmr::commands::tabrix::import;

namespace {

lmr::records::TableSchemaResponse schema() {
    lmr::records::TableSchemaResponse s;
    for (auto [id, name, type] : {std::tuple{"c1", "id", lmr::records::ColumnType::Number}, std::tuple{"c2", "note", lmr::records::ColumnType::Text}}) {
        lmr::records::SchemaColumn c;
        c.id = id;
        c.name = name;
        c.title = name;
        c.type = type;
        c.status = lmr::records::TableObjectStatus::Active;
        s.columns.push_back(c);
    }
    s.unique_constraints.push_back({"u", {"c1"}, lmr::records::TableObjectStatus::Active});
    return s;
}

// 3000 short rows, more than the first block holds, so that with workers
// the huge row is one the framer gives up on; then the huge one (row 3002).
bool write_csv(const std::string& path, std::size_t mib) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fputs("id,note\n", f);
    for (int i = 1; i <= 3000; ++i) std::fprintf(f, "%d,short\n", i);
    std::fputs("3001,\"", f);
    std::string chunk;
    while (chunk.size() < (1 << 20)) chunk += "a line of the huge note, with \"\"quotes\"\" and a line break\n";
    chunk.resize(1 << 20);
    for (std::size_t i = 0; i < mib; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fputs("\"\n3002,after\n", f);
    return std::fclose(f) == 0;
}

// One dry run's local work, in this process: what it reports.
int run_once(const std::string& path, std::size_t workers) {
    auto snapshot = imp::CsvSnapshot::create(path, lmr::EnvVars::process());
    if (!snapshot) return 2;
    auto headers = imp::read_csv_headers(*snapshot);
    const auto s = schema();
    auto bindings = imp::plan_column_bindings(s, *headers, {}, false);
    if (!bindings) return 2;
    imp::ValidationShape shape = imp::ValidationShape::for_this_machine();
    shape.workers = std::min(shape.workers, workers);
    auto counted = imp::validate_import_rows("t", *snapshot, *bindings, shape);
    if (!snapshot->finish()) return 2;
    std::printf("%s", counted ? (std::to_string(*counted) + " rows").c_str() : counted.error().message().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0) return run_once(argv[2], std::strtoul(argv[3], nullptr, 10));

    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {8, 100, 400};
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/lmr-import-huge-field-bench.csv";
    for (std::size_t mib : sizes) {
        if (!write_csv(path, mib)) return 1;
        // The calling thread alone, and with workers as the command runs.
        for (std::size_t workers : {std::size_t{0}, std::size_t{6}}) {
            std::string workers_text = std::to_string(workers);
            char* child_argv[] = {argv[0], const_cast<char*>("--once"), const_cast<char*>(path.c_str()), workers_text.data(), nullptr};
            int out[2];
            if (::pipe(out) != 0) return 1;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            posix_spawn_file_actions_addclose(&actions, out[0]);
            const auto start = std::chrono::steady_clock::now();
            pid_t pid = 0;
            const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, child_argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            ::close(out[1]);
            if (spawned != 0) return 1;
            std::string said;
            char buf[4096];
            for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
            ::close(out[0]);
            int status = 0;
            rusage usage{};
            ::wait4(pid, &status, 0, &usage);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("field of %4zu MiB, %zu worker(s): peak RSS %4ld MiB, %.2f s: %s\n", mib, workers, usage.ru_maxrss / 1024, seconds,
                        WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said.c_str() : "failed");
        }
        ::unlink(path.c_str());
    }
    return 0;
}
