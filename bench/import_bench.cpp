// The row import's local work: a --dry-run over a CSV of a few hundred MB
// (snapshot copy, then every row read, converted, sized and key-checked),
// set against a plain 8 KiB read of the same file; and building batches of
// 1000 large rows, whose cost must grow with the rows and not with their
// square. Usage: lmr_bench_import [MB] (default 300).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "commands/tabrix/rows/import/csv_input.hpp"
#include "commands/tabrix/rows/import/header_binding.hpp"
#include "commands/tabrix/rows/import/import_batch.hpp"
#include "commands/tabrix/rows/import/key_set.hpp"
#include "commands/tabrix/rows/import/record_framer.hpp"
#include "commands/tabrix/rows/import/snapshot.hpp"
#include "commands/tabrix/rows/import/validate_rows.hpp"

namespace imp = lmr::commands::tabrix::import;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time of this process (user and system), which the load of other
// processes on a shared machine disturbs less than the wall clock.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

long peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

lmr::records::TableSchemaResponse schema() {
    using lmr::records::ColumnType;
    lmr::records::TableSchemaResponse s;
    const std::tuple<const char*, const char*, ColumnType> columns[] = {
        {"c1", "id", ColumnType::Number},         {"c2", "name", ColumnType::Text},   {"c3", "joined", ColumnType::Date},
        {"c4", "seen", ColumnType::Timestamp},    {"c5", "score", ColumnType::Number}, {"c6", "tags", ColumnType::ArrayText},
        {"c7", "note", ColumnType::Text},
    };
    for (auto [id, name, type] : columns) {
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

// About 200 bytes a row.
std::size_t write_csv(const std::string& path, std::size_t megabytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("id,name,joined,seen,score,tags,note\n", f);
    std::size_t rows = 0;
    const std::size_t target = megabytes * 1'000'000;
    std::size_t written = 0;
    char line[512];
    while (written < target) {
        int n = std::snprintf(line, sizeof line,
                              "%zu,\"Customer %zu, Ltd\",2026-03-%02zu,2026-08-13T19:%02zu:00+02:00,%zu.25,\"[\"\"a\"\",\"\"b\"\"]\","
                              "a note that is long enough to look like real free text in a row\n",
                              rows, rows, 1 + rows % 28, rows % 60, rows % 1000);
        std::fwrite(line, 1, static_cast<std::size_t>(n), f);
        written += static_cast<std::size_t>(n);
        ++rows;
    }
    std::fclose(f);
    return rows;
}

double plain_read_seconds(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buf(8192);
    auto start = Clock::now();
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    double s = since(start);
    ::close(fd);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/lmr-import-bench.csv";
    std::size_t rows = write_csv(path, megabytes);
    double read_s = plain_read_seconds(path);
    const double mb = static_cast<double>(megabytes);

    auto start = Clock::now();
    auto snapshot = imp::CsvSnapshot::create(path, lmr::EnvVars::process());
    if (!snapshot || !snapshot->finish()) return 1;
    double copy_s = since(start);
    auto s = schema();
    auto headers = imp::read_csv_headers(*snapshot);
    auto bindings = imp::plan_column_bindings(s, *headers, {}, false);
    if (!bindings) {
        std::fprintf(stderr, "%s\n", bindings.error().message().c_str());
        return 1;
    }
    start = Clock::now();
    {
        imp::CsvReader reader(snapshot->source(0));
        std::vector<std::string_view> fields;
        while (reader.next(fields).value_or(false)) {
        }
    }
    double reader_s = since(start);
    // What the reading thread of the pass does: frame whole records into blocks.
    start = Clock::now();
    {
        imp::CsvReader header(snapshot->source(0));
        std::vector<std::string_view> fields;
        header.next(fields);
        imp::RecordFramer framer([&](std::uint64_t from) { return snapshot->source(from); }, header.position());
        std::string block;
        while (!framer.next(block, 2048, 256 * 1024).last) {
        }
    }
    double framer_s = since(start);
    std::printf("csv: %.0f MB, %zu rows\n", mb, rows);
    std::printf("plain 8 KiB read: %.2f s (%.0f MB/s)\n", read_s, mb / read_s);
    std::printf("snapshot copy:    %.2f s (%.0f MB/s)\n", copy_s, mb / copy_s);
    std::printf("CSV reader alone: %.2f s (%.0f MB/s)\n", reader_s, mb / reader_s);
    std::printf("framing alone:    %.2f s (%.0f MB/s)\n", framer_s, mb / framer_s);
    // On the calling thread alone, then as the command runs it.
    const imp::ValidationShape machine = imp::ValidationShape::for_this_machine();
    for (const imp::ValidationShape& shape : {imp::ValidationShape{}, machine}) {
        // The best of three runs: on a shared machine the others' load only
        // ever slows a run down.
        double validate_s = 1e9, validate_cpu = 1e9;
        lmr::Result<std::uint64_t> counted = 0;
        for (int run = 0; run < 3; ++run) {
            start = Clock::now();
            double cpu_start = cpu_seconds();
            counted = imp::validate_import_rows("t", *snapshot, *bindings, shape);
            validate_s = std::min(validate_s, since(start));
            validate_cpu = std::min(validate_cpu, cpu_seconds() - cpu_start);
            if (!counted) break;
        }
        if (!counted || *counted != rows) {
            std::fprintf(stderr, "%s\n", counted ? "wrong row count" : counted.error().message().c_str());
            ::unlink(path.c_str());
            return 1;
        }
        std::printf("validation pass, %zu worker(s) (best of 3): %.2f s (%.0f MB/s, %.2f us per row; processor time %.2f s)\n", shape.workers,
                    validate_s, mb / validate_s, validate_s * 1e6 / static_cast<double>(rows), validate_cpu);
    }
    // All the local work of a dry run, as the command does it after the
    // schema call: snapshot (copied while the rows are read), header row,
    // bindings, the pass, and the end of the copy.
    double dry_run_s = 1e9;
    for (int run = 0; run < 3; ++run) {
        start = Clock::now();
        auto copy = imp::CsvSnapshot::create(path, lmr::EnvVars::process());
        auto header_row = imp::read_csv_headers(*copy);
        auto bound = imp::plan_column_bindings(s, *header_row, {}, false);
        auto counted = imp::validate_import_rows("t", *copy, *bound, machine);
        if (!copy->finish()) return 1;
        dry_run_s = std::min(dry_run_s, since(start));
        if (!counted) return 1;
    }
    std::printf("dry run's local work, %zu worker(s) (best of 3): %.2f s (%.0f MB/s)\n", machine.workers, dry_run_s, mb / dry_run_s);
    ::unlink(path.c_str());
    std::printf("peak RSS: %ld MiB (the key set; the file is not held)\n", peak_rss_mib());

    // Batches of large rows: time per row stays flat as batches grow.
    for (std::size_t n : {100, 500, 1000}) {
        auto batch = imp::BatchBody::for_table("t");
        lmr::records::RowOperation op;
        op.values["note"] = std::string(5000, 'x');
        start = Clock::now();
        std::size_t sent = 0;
        for (std::size_t i = 0; i < n; ++i) {
            op.key["id"] = i;
            auto bytes = imp::encode_row_operation(op);
            if (batch->size_with(*bytes) > imp::kRequestBudget) {
                sent += batch->write().size();
                batch->clear();
            }
            batch->push(std::move(*bytes));
        }
        sent += batch->write().size();
        double t = since(start);
        std::printf("batch of %4zu rows of 5 KB: %.2f ms, %.2f us per row, %zu body bytes\n", n, t * 1e3, t * 1e6 / static_cast<double>(n), sent);
    }

    // One short key a row (a number's marker and eight bytes), into a set
    // that grows as it goes and into one sized ahead (after the peak above).
    std::string keys;
    for (std::size_t i = 0; i < rows; ++i) {
        const double value = static_cast<double>(i);
        keys.push_back('\x01');
        keys.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    for (bool ahead : {false, true}) {
        start = Clock::now();
        imp::KeySet set;
        if (ahead) set.expect(rows);
        for (std::size_t at = 0; at < keys.size(); at += 9) set.insert(std::string_view(keys).substr(at, 9));
        double t = since(start);
        std::printf("key set, %s: %.2f s, %.0f ns per key\n", ahead ? "sized ahead" : "growing   ", t, t * 1e9 / static_cast<double>(rows));
    }
    return 0;
}
