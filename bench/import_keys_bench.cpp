// The row import's validation pass over a CSV whose unique key column holds
// texts built to share the library's string hash (as their key form, the
// quoted text, is hashed), beside one whose keys are random texts of the
// same length: every key goes through the import's key set, and colliding
// keys must cost what random ones do. Wall and processor time of the pass
// as the command runs it (the median of three runs each), and the ratio.
// Target: the colliding keys' pass within 1.5 times the random keys'.
// Usage: lmr_bench_import_keys [ROWS] (default 1,000,000; at most 2^20).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "commands/tabrix/rows/import/csv_input.hpp"
#include "commands/tabrix/rows/import/header_binding.hpp"
#include "commands/tabrix/rows/import/snapshot.hpp"
#include "commands/tabrix/rows/import/validate_rows.hpp"
#include "support/library_hash_collisions.hpp"

namespace imp = lmr::commands::tabrix::import;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBlocks = 20;  // 2^20 distinct keys of 320 bytes after the head
constexpr double kTargetRatio = 1.5;
// Seven bytes: with the quote before them the key form's blocks start on a
// word, as the library's hash reads them.
constexpr std::string_view kHead = "rowkey-";

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

lmr::records::TableSchemaResponse schema() {
    lmr::records::TableSchemaResponse s;
    const std::pair<const char*, lmr::records::ColumnType> columns[] = {{"key", lmr::records::ColumnType::Text},
                                                                        {"n", lmr::records::ColumnType::Number}};
    for (auto [name, type] : columns) {
        lmr::records::SchemaColumn c;
        c.id = std::string("c_") + name;
        c.name = c.title = name;
        c.type = type;
        c.status = lmr::records::TableObjectStatus::Active;
        s.columns.push_back(c);
    }
    s.unique_constraints.push_back({"u", {"c_key"}, lmr::records::TableObjectStatus::Active});
    return s;
}

// A CSV of `rows` rows, each a quoted key and a number. The keys are whole
// characters, of one and two bytes alike in both kinds, none a control, '"'
// or '\', so the key form is the text in quotes.
// False when the colliding keys do not all share the library's hash.
bool write_csv(const std::string& path, std::size_t rows, bool colliding) {
    const auto pairs = lmr::testing::library_hash_pairs(2 * kBlocks, lmr::testing::PairBytes::JsonPlain);
    std::uint64_t random = 42;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fputs("key,n\n", f);
    std::size_t shared_hash = 0;
    std::string key;
    for (std::size_t i = 0; i < rows; ++i) {
        key = kHead;
        if (colliding) {
            key += lmr::testing::colliding_text(pairs, i);
            const std::size_t hash = std::hash<std::string>{}('"' + key + '"');
            if (i == 0) shared_hash = hash;
            if (hash != shared_hash) {
                std::fclose(f);
                return false;
            }
        } else {
            key += lmr::testing::random_json_plain_text(random, kBlocks * 16);
        }
        std::fprintf(f, "\"%s\",%zu\n", key.c_str(), i);
    }
    return std::fclose(f) == 0;
}

struct Pass {
    double seconds = 0;
    double cpu = 0;
};

// The median of three validation passes over the file at `path`.
bool validate(const std::string& path, std::size_t rows, Pass& pass) {
    auto snapshot = imp::CsvSnapshot::create(path, lmr::EnvVars::process());
    if (!snapshot || !snapshot->finish()) return false;
    auto headers = imp::read_csv_headers(*snapshot);
    if (!headers) return false;
    // The bindings point into the schema, which outlives them here.
    const auto table = schema();
    auto bindings = imp::plan_column_bindings(table, *headers, {}, false);
    if (!bindings) {
        std::fprintf(stderr, "%s\n", bindings.error().message().c_str());
        return false;
    }
    std::vector<double> walls, cpus;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        const double cpu_start = cpu_seconds();
        auto counted = imp::validate_import_rows("t", *snapshot, *bindings);
        walls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        cpus.push_back(cpu_seconds() - cpu_start);
        if (!counted || *counted != rows) {
            std::fprintf(stderr, "%s\n", counted ? "wrong row count" : counted.error().message().c_str());
            return false;
        }
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    pass = {walls[1], cpus[1]};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t rows = std::clamp<std::size_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000, 1, std::size_t{1} << kBlocks);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, into a pipe too
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/lmr-import-keys-bench.csv";
    std::printf("validation pass, %zu rows keyed by texts of %zu bytes (median of 3)\n", rows, kHead.size() + kBlocks * 16);
    Pass passes[2];
    for (bool colliding : {false, true}) {
        const bool ok = write_csv(path, rows, colliding) && validate(path, rows, passes[colliding]);
        ::unlink(path.c_str());
        if (!ok) {
            std::fprintf(stderr, "the %s keys' pass failed\n", colliding ? "colliding" : "random");
            return 1;
        }
        const Pass& p = passes[colliding];
        std::printf("  %-34s %6.2f s (processor time %6.2f s)\n", colliding ? "keys sharing the library's hash" : "random keys", p.seconds, p.cpu);
    }
    const double ratio = passes[1].seconds / passes[0].seconds;
    std::printf("  colliding / random: %.2fx (target at most %.1fx): %s\n", ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED");
    return ratio <= kTargetRatio ? 0 : 1;
}
