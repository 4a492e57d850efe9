// Binding the CSV headers of a row import to the table's columns when both
// are many: N columns with random names and titles of 232 bytes, and one
// header for each, in shuffled order, equal to its column's name or equal
// only after normalisation (upper case), for N = 1,000, 10,000 and 40,000.
// First the binding alone in this process (CPU time), then
// `lmr tabrix rows import --dry-run` of one row under the N headers against
// a local server that answers with the schema: CPU time and peak memory of
// the whole process, beside an older build given with --old (held to 60 s).
//
//   build/bench/lmr_bench_header_binding [--old OLD_LMR]
// (LMR_BENCH_RUNS sets how many times each command runs, 3 by default.)
//
// The aim: the binding grows with N, not with its square; the import of
// 40,000 headers within 3 s of CPU. On the test VM (15 cores, shared),
// medians of 3, exact and normalised matches: the binding alone 0.001 and
// 0.009 s at 1,000, 0.011 and 0.12 s at 10,000, 0.087 and 0.50 s at 40,000;
// the import 0.01/0.02 s, 0.08/0.18 s and 0.41/0.78 s (peak 19, 41 and
// 111 MiB), where the build before took 0.01/0.04 s, 0.86/1.68 s and
// 13.7 s/over 60 s. At 40,000 the row is refused by validation ("CSV row 2
// is too large for the 5 MiB TABRIX request limit"), after the binding.
// Then the binding alone with names and titles that all share the C++
// library's string hash, beside random ones of the same length and mix of
// characters: 0.001, 0.008 and 0.058 s against 0.001, 0.009 and 0.066 s.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "commands/tabrix/rows/import/header_binding.hpp"
#include "side_by_side.hpp"
#include "support/library_hash_collisions.hpp"

namespace fs = std::filesystem;
namespace imp = lmr::commands::tabrix::import;

namespace {

constexpr std::size_t kNameBytes = 232;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

struct Table {
    std::vector<std::string> names, titles;
    std::vector<std::size_t> order;  // the column of each header
};

Table random_table(std::size_t columns) {
    std::mt19937_64 random(columns);
    auto text = [&] {
        std::string t(kNameBytes, ' ');
        for (char& c : t) c = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
        return t;
    };
    Table table;
    for (std::size_t i = 0; i < columns; ++i) {
        table.names.push_back(text());
        table.titles.push_back(text());
        table.order.push_back(i);
    }
    std::shuffle(table.order.begin(), table.order.end(), random);
    return table;
}

// The same table with names and titles that all share the C++ library's
// string hash, or random texts of the same length and mix of characters.
Table texts_table(std::size_t columns, bool colliding) {
    const std::size_t words = kNameBytes / 8;
    const auto texts = colliding ? lmr::testing::library_hash_texts(2 * columns, words, lmr::testing::PairBytes::JsonPlain)
                                 : lmr::testing::random_json_plain_texts(2 * columns, kNameBytes);
    Table table;
    for (std::size_t i = 0; i < columns; ++i) {
        table.names.push_back(texts[2 * i]);
        table.titles.push_back(texts[2 * i + 1]);
        table.order.push_back(i);
    }
    std::mt19937_64 random(columns);
    std::shuffle(table.order.begin(), table.order.end(), random);
    return table;
}

std::vector<std::string> headers_of(const Table& table, bool normalised) {
    std::vector<std::string> headers;
    for (std::size_t column : table.order) {
        std::string h = table.names[column];
        if (normalised) std::transform(h.begin(), h.end(), h.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        headers.push_back(std::move(h));
    }
    return headers;
}

lmr::records::TableSchemaResponse schema_of(const Table& table) {
    lmr::records::TableSchemaResponse schema;
    for (std::size_t i = 0; i < table.names.size(); ++i) {
        lmr::records::SchemaColumn c;
        c.id = "c" + std::to_string(i);
        c.name = table.names[i];
        c.title = table.titles[i];
        c.type = lmr::records::ColumnType::Text;
        c.status = lmr::records::TableObjectStatus::Active;
        schema.columns.push_back(std::move(c));
    }
    schema.unique_constraints.push_back({"u1", {"c0"}, lmr::records::TableObjectStatus::Active});
    return schema;
}

std::string schema_json(const Table& table) {
    std::string json = R"({"table":{"id":"t1","name":"t","title":"T","physicalName":"t","status":"active"},"columns":[)";
    for (std::size_t i = 0; i < table.names.size(); ++i) {
        if (i) json += ',';
        json += R"({"id":"c)" + std::to_string(i) + R"(","name":")" + table.names[i] + R"(","title":")" + table.titles[i] + R"(","physicalName":"p)" +
                std::to_string(i) + R"(","type":"text","mutability":"read_write","status":"active","selectOptions":[]})";
    }
    return json + R"(],"uniqueConstraints":[{"id":"u1","columnIds":["c0"],"status":"active"}]})";
}

std::string csv_of(const std::vector<std::string>& headers) {
    std::string csv;
    for (std::size_t i = 0; i < headers.size(); ++i) csv += (i ? "," : "") + headers[i];
    csv += '\n';
    for (std::size_t i = 0; i < headers.size(); ++i) csv += (i ? ",v" : "v");
    return csv + '\n';
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The binding alone, median CPU of `runs`; false in `ok` when a column went
// unbound.
double binding_alone(const lmr::records::TableSchemaResponse& schema, const std::vector<std::string>& headers, int runs, bool& ok) {
    std::vector<double> alone;
    for (int r = 0; r < runs; ++r) {
        const double start = cpu_seconds();
        auto bound = imp::plan_column_bindings(schema, headers, {}, false);
        alone.push_back(cpu_seconds() - start);
        ok &= bound && bound->size() == schema.columns.size();
    }
    return median(alone);
}

}  // namespace

int main(int argc, char** argv) {
    const auto compared = lmr::bench::builds_to_compare(argc, argv, LMR_BINARY, "[--old OLD_LMR]");
    if (!compared) return 2;
    const std::vector<lmr::bench::Build>& builds = *compared;
    char dir_template[] = "/tmp/lmr-header-binding-bench-XXXXXX";
    if (!::mkdtemp(dir_template)) return 1;
    const fs::path dir = dir_template;
    fs::create_directories(dir / "home");
    {
        const std::string ws = "11111111-2222-3333-4444-555555555555";
        std::ofstream(dir / "home" / "config.json") << R"({"version":"1","defaultWorkspaceIds":{"prod":")" << ws << R"("}})";
        std::ofstream(dir / "home" / "auth.json") << R"({")" << ws << R"(":"tok-1"})";
    }
    lmr::bench::FileServer server((dir / "schema.json").string(), "application/json");

    bool ok = true;
    const int runs = lmr::bench::bench_runs();
    std::printf("Header binding: CPU (median of %d); the import's peak memory\n", runs);
    for (std::size_t n : {1'000u, 10'000u, 40'000u}) {
        const Table table = random_table(n);
        const auto schema = schema_of(table);
        std::ofstream(dir / "schema.json") << schema_json(table);
        for (bool normalised : {false, true}) {
            const auto headers = headers_of(table, normalised);
            std::printf("%6zu headers %-22s binding alone %7.3f s\n", n, normalised ? "(normalised match)" : "(exact match)",
                        binding_alone(schema, headers, runs, ok));
            std::ofstream(dir / "rows.csv") << csv_of(headers);
            for (std::size_t b = 0; b < builds.size(); ++b) {
                std::vector<double> cpu;
                long peak = 0;
                std::string said;
                for (int r = 0; r < runs; ++r) {
                    const std::string command = "cd '" + dir.string() + "' && " + (b > 0 ? "ulimit -t 60 && " : "") +
                                                "exec env LUMORA_HOME='" + (dir / "home").string() + "' LUMORA_KEYRING=0 LUMORA_BASE_URL=" +
                                                server.base_url() + " LUMORA_CLI_EXPERIMENTS=tabrix '" + builds[b].lmr +
                                                "' tabrix rows import t1 rows.csv --dry-run 2>err";
                    const auto run = lmr::bench::run_shell(command);
                    cpu.push_back(run.cpu_seconds);
                    peak = std::max(peak, run.peak_kib);
                    // The last line: the count validated, or why the row
                    // was refused (40,000 cells exceed a request's size).
                    std::ifstream in(dir / "err");
                    for (std::string line; std::getline(in, line);) said = line;
                    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) >= 128) {
                        said = "ended by the CPU limit or a signal";
                        break;
                    }
                }
                std::printf("    %-4s import %7.2f s CPU  peak %6.1f MiB  %s\n", builds[b].name, median(cpu), static_cast<double>(peak) / 1024.0,
                            said.substr(0, 80).c_str());
                const bool validated = said.find("Validated 1 CSV row") != std::string::npos || said.starts_with("error: CSV row 2 is too large");
                if (b == 0) ok &= validated && (n < 40'000 || median(cpu) <= 3.0);
            }
            std::fflush(stdout);
        }
    }
    // Headers from a file and names from a reply go into keyed tables:
    // names built to share the library's hash bind as fast as random ones.
    std::printf("Names sharing the library's string hash beside random ones, exact match, binding alone:\n");
    for (std::size_t n : {1'000u, 10'000u, 40'000u}) {
        double seconds[2];
        for (bool colliding : {false, true}) {
            const Table table = texts_table(n, colliding);
            seconds[colliding] = binding_alone(schema_of(table), headers_of(table, false), runs, ok);
        }
        const bool alike = seconds[1] <= 1.5 * seconds[0] + 0.05;
        ok &= alike;
        std::printf("%6zu headers  random %7.3f s  colliding %7.3f s  (%s)\n", n, seconds[0], seconds[1], alike ? "ok" : "MISSED");
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}

