// The local-dependency check of a pnpm lockfile, two ways.
//
// The check alone, in a process of its own for each run: ordinary pnpm
// lockfiles (version 9: importers, packages with integrity and engines,
// snapshots) of about 1, 10 and 31.6 MB, read as YAML events over every
// document (what lmr does). (The whole-document tree that it read before
// left the build with the library that built it; its figures stay in
// docs/ARCHITECTURE.md.)
//
// The whole `lmr workers deploy --local-build` up to the install, beside an
// older build given with --old: aliases of aliases 20 and 60 deep and the
// same in one mapping key; 1 MB of `[:,:,…]` (three nodes in two bytes, no
// aliases); 10 MB of aliases of one 62-member map; the ordinary 31.6 MB
// lockfile; 10 MB of sequences nested as deep as the check lets them (the
// reader's own work grows with the nesting); 1 and 10 MB of %TAG directives
// (the parser compares each with all before it) and 10 MB of tags resolved
// against as many directives as the check lets a document have (each tag is
// compared with them all); 10 MB of anchors, each of which the check keeps
// (what that costs is memory), and 5 MB of them followed by 5 MB of small
// documents, each of which forgets the anchors before it; 2 and 10 MB of
// one 1 MB %TAG prefix used by every node (the parser copies it into each
// tag), and 10 MB of one as long as the check lets a directive line be;
// 10 MB of %TAG after a root that ends without "..." (the parser takes
// them as the next document's directives); 20 and 64 MB of dense anchors
// `[&0,&1,…]` (what they cost is memory); an ordinary lockfile of 10 MB in
// UTF-16; an ordinary npm package-lock.json of 37.6 MB
// (what it costs is held bytes); a tiny one for the cost of everything else.
//
//   build/bench/lmr_bench_lockfile [--old OLD_LMR]
// (LMR_BENCH_RUNS sets how many times each command runs, 3 by default.)
//
// Instructions, which hold still where CPU time on a shared machine varies
// by a third: `--write-shapes DIR` writes each shape's lockfile to DIR/N.lock
// and names them; then for each,
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null BENCH WAY DIR/N.lock
// counts ("Collected") the check (`--events`; `--json` for the npm
// lockfile), the check with its staged copy (`--staged`) and libyaml's bare
// event scan (`--bare`), and the same modes of this bench built on an older
// tree. The aims: every shape's check at most
// 1.03 times the older build's, and the check with its copy at most 1.10
// times the bare scan.
//
// The aims for the deploy: bombs within 0.2 s of CPU and 64 MiB; the 1 MB
// and 10 MB files within 1 s and 64 MiB, refused as YAML or read (the
// anchors within 1 s and 512 MiB); the 31.6 MB lockfile within 2.5 s and
// 64 MiB; the 37.6 MB package-lock.json within 1 s and 1.25 times its size;
// the long prefixes, the directives after a root, the dense anchors and the
// UTF-16 lockfile within 1.6 s per 10 MB, and 64 MiB beyond an ordinary
// lockfile.
//
// On the test VM (15 cores, shared), medians of 3: see docs/ARCHITECTURE.md
// ("A project's own files").
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "local_build_deploy.hpp"
#include "platform/unique_fd.hpp"
#include "projects/local_references.hpp"
#include "support/alias_lockfiles.hpp"

#include <yaml.h>

namespace fs = std::filesystem;

namespace {

constexpr double kMB = 1e6;

// An ordinary lockfile of about `bytes` bytes.
std::string ordinary_lockfile(double bytes) {
    return lmr::testing::ordinary_pnpm_lockfile(static_cast<std::size_t>(bytes / 287.0));
}

// 10 MB of aliases of one map of 62 members, each alias under a key of its
// own padded to 48 bytes a line: about 50 units a byte of the budget the
// tree's copies were held to (64), so the tree read them all.
std::string aliases_of_one_map(double bytes) {
    std::string text = "m: &m {";
    for (int i = 0; i < 62; ++i) text += (i ? ", k" : "k") + std::to_string(i) + ": v" + std::to_string(i);
    text += "}\nuses:\n";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        std::string key = "  use-" + std::to_string(i) + "-";
        key.resize(44, 'p');
        text += key + ": *m\n";
    }
    return text;
}

// Sequences nested as deep as the check lets them, one after another: the
// most the YAML reader's work per token can grow.
std::string nested_sequences(double bytes, std::size_t depth) {
    std::string unit(depth, '[');
    unit.append(depth, ']');
    std::string text = "[" + unit;
    while (text.size() + unit.size() + 2 < bytes) text.append(",").append(unit);
    return text + "]\n";
}

// %TAG directives of distinct handles, a line each, before one document.
std::string tag_directives(double bytes) {
    std::string text;
    for (std::size_t i = 0; text.size() + 20 < bytes; ++i) text += "%TAG !t" + std::to_string(i) + "! tag:x,\n";
    return text + "--- a\n";
}

// As many directives as a document may declare, then tags that name the
// last of them, which the parser finds only after comparing all the others.
std::string tags_against_directives(double bytes, std::size_t directives) {
    std::string text;
    for (std::size_t i = 0; i < directives; ++i) text += "%TAG !t" + std::to_string(i) + "! tag:x,\n";
    const std::string tag = "!t" + std::to_string(directives - 1) + "!x a, ";
    text += "--- [";
    while (text.size() + tag.size() + 3 < bytes) text += tag;
    return text + "b]\n";
}

// Anchors of distinct names, each on a scalar in one flow sequence.
std::string anchors(double bytes) {
    std::string text = "a: [";
    for (std::size_t i = 0; text.size() + 16 < bytes; ++i) text += "&a" + std::to_string(i) + " x, ";
    return text + "y]\n";
}

// A document of anchors, then small documents, each of which forgets the
// anchors before it.
std::string anchors_then_documents(double bytes) {
    std::string text = anchors(bytes / 2);
    while (text.size() + 8 < bytes) text += "--- &b x\n";
    return text;
}

// One %TAG prefix of `prefix` characters for the primary handle, then as
// many nodes as fit, each tagged with it: the parser copies the prefix into
// every tag.
std::string one_long_prefix(double bytes, std::size_t prefix) {
    std::string text = "%TAG ! tag:" + std::string(prefix - 11, 'p') + "\n--- [";
    while (text.size() + 6 < bytes) text += "!a ,";
    return text + "!a ]\n";
}

// Dense anchors: `[&0,&1,…]`, an empty node each.
std::string dense_anchors(double bytes) {
    std::string text = "[&0";
    for (std::size_t i = 1; text.size() + 12 < bytes; ++i) text += ",&" + std::to_string(i);
    return text + "]\n";
}

// `text` (ASCII) as UTF-16, little-endian, with its byte order mark.
std::string utf16le(std::string_view text) {
    std::string out = "\xFF\xFE";
    out.reserve(2 + 2 * text.size());
    for (const char c : text) out.append({c, '\0'});
    return out;
}

// Directives after a root that ends without "...": the parser takes them as
// the next document's.
std::string directives_after_a_root(double bytes) {
    std::string text = "\"a\"\n";
    for (std::size_t i = 0; text.size() + 20 < bytes; ++i) text += "%TAG !t" + std::to_string(i) + "! tag:x,\n";
    return text + "--- b\n";
}

// An npm lockfile (version 3) of the usual shape, of about `bytes` bytes:
// packages with their version, address, integrity, engines and
// dependencies, no local package.
std::string ordinary_npm_lockfile(double bytes) {
    std::string text = R"({"name":"demo","version":"1.0.0","lockfileVersion":3,"requires":true,"packages":{"":{"name":"demo","version":"1.0.0"})";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        const std::string name = "pkg-" + std::to_string(i) + "-utility";
        text += ",\n    \"node_modules/" + name + "\": {\"version\": \"1." + std::to_string(i % 13) +
                ".0\", \"resolved\": \"https://registry.npmjs.org/" + name + "/-/" + name + "-1.0.0.tgz\", \"integrity\": \"sha512-";
        for (std::size_t k = 0; k < 86; ++k) text += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 31 + k * 7) % 64];
        text += "==\", \"dev\": true, \"engines\": {\"node\": \">=12\"}, \"dependencies\": {\"pkg-" + std::to_string(i / 2) +
                "-utility\": \"^1.0.0\"}}";
    }
    return text + "}}\n";
}

std::string pairs(double bytes) {
    std::string text = "[:";
    while (text.size() + 3 < bytes) text += ",:";
    return text + "]\n";
}

// The check of `path` in this process: 0 none found, 1 found, 2 failed.
// With `copy`, the bytes read are staged into a file of their own, as a
// local build stages the lockfile it checked.
int check_once(const std::string& path, bool copy = false) {
    lmr::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    lmr::platform::UniqueFd staged;
    if (copy) staged = lmr::platform::UniqueFd(::open((path + ".staged").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    auto found = lmr::projects::yaml_names_local_package(fd.get(), fs::file_size(path), copy ? staged.get() : -1);
    return found ? (*found ? 1 : 0) : 2;
}

// libyaml's own event scan of `path`, nothing done with an event: the floor
// the check is measured against. The library is opened as lmr opens it, so
// that both count the same start. 0 read to its end, 2 refused.
int bare_scan(const std::string& path) {
    void* lib = ::dlopen("libyaml-0.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 2;
    const auto initialize = reinterpret_cast<decltype(&yaml_parser_initialize)>(::dlsym(lib, "yaml_parser_initialize"));
    const auto set_input = reinterpret_cast<decltype(&yaml_parser_set_input_file)>(::dlsym(lib, "yaml_parser_set_input_file"));
    const auto parse = reinterpret_cast<decltype(&yaml_parser_parse)>(::dlsym(lib, "yaml_parser_parse"));
    const auto event_delete = reinterpret_cast<decltype(&yaml_event_delete)>(::dlsym(lib, "yaml_event_delete"));
    const auto parser_delete = reinterpret_cast<decltype(&yaml_parser_delete)>(::dlsym(lib, "yaml_parser_delete"));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file || !initialize || !set_input || !parse || !event_delete || !parser_delete) return 2;
    yaml_parser_t parser;
    initialize(&parser);
    set_input(&parser, file);
    int result = 2;
    for (yaml_event_t event; parse(&parser, &event);) {
        const bool end = event.type == YAML_STREAM_END_EVENT;
        event_delete(&event);
        if (end) {
            result = 0;
            break;
        }
    }
    parser_delete(&parser);
    std::fclose(file);
    return result;
}

// The check in a process of its own, started by /usr/bin/time: one spawned
// from this process would count this one's peak as its own.
lmr::bench::Run check_in_child(const char* self, const std::string& way, const std::string& path) {
    return lmr::bench::run_shell("exec '" + std::string(self) + "' " + way + " '" + path + "'");
}

void measure_the_check_alone(const char* self) {
    char dir_template[] = "/tmp/lmr-lockfile-check-XXXXXX";
    if (!::mkdtemp(dir_template)) return;
    const fs::path dir = dir_template;
    std::printf("The check alone, ordinary lockfiles (median CPU of %d, peak of the process)\n", lmr::bench::bench_runs());
    for (const double size : {0.0, 1 * kMB, 10 * kMB, 31.6 * kMB}) {
        const std::string path = (dir / "pnpm-lock.yaml").string();
        const std::string text = size == 0 ? std::string("lockfileVersion: '9.0'\n") : ordinary_lockfile(size);
        std::ofstream(path, std::ios::binary) << text;
        std::printf("  %10zu B", text.size());
        for (const char* way : {"--events"}) {
            std::vector<double> cpu;
            long peak = 0;
            for (int i = 0; i < lmr::bench::bench_runs(); ++i) {
                const auto run = check_in_child(self, way, path);
                cpu.push_back(run.cpu_seconds);
                peak = std::max(peak, run.peak_kib);
            }
            std::printf("   %s %6.2f s %7.1f MiB", way + 2, lmr::bench::median_of(cpu), static_cast<double>(peak) / 1024.0);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--events") return check_once(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--staged") return check_once(argv[2], true);
    if (argc == 3 && std::string(argv[1]) == "--bare") return bare_scan(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--json") {
        std::ifstream file(argv[2], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto found = lmr::projects::json_names_local_package(text, lmr::projects::JsonDocument::Lockfile);
        return found ? (*found ? 1 : 0) : 2;
    }
    const bool shapes_only = argc == 3 && std::string(argv[1]) == "--write-shapes";
    std::optional<std::vector<lmr::bench::Build>> compared;
    if (!shapes_only) {
        compared = lmr::bench::builds_to_compare(argc, argv, LMR_BINARY, "[--old OLD_LMR]");
        if (!compared) return 2;
        measure_the_check_alone(argv[0]);
    }

    const std::string manifest = R"({"name":"demo"})";
    constexpr long kAimKiB = 64 * 1024;
    // 64 MiB beyond what an ordinary lockfile takes (7 MiB).
    constexpr long kBeyondOrdinaryKiB = 71 * 1024;
    std::vector<lmr::bench::DeployCase> cases = {{"tiny lockfile", manifest, "lockfileVersion: '9.0'\n"}};
    cases.push_back({"bomb 20 deep", manifest, lmr::testing::alias_bomb(20), 0.2, kAimKiB});
    cases.push_back({"bomb 60 deep", manifest, lmr::testing::alias_bomb(60), 0.2, kAimKiB});
    cases.push_back({"bomb 60 deep in a key", manifest, lmr::testing::alias_bomb_key(60), 0.2, kAimKiB});
    cases.push_back({"1 MB of [:,:,...]", manifest, pairs(1 * kMB), 1.0, kAimKiB});
    cases.push_back({"10 MB of aliases of one map", manifest, aliases_of_one_map(10 * kMB), 1.0, kAimKiB});
    cases.push_back({"10 MB of sequences 63 deep", manifest, nested_sequences(10 * kMB, 63)});
    cases.push_back({"1 MB of %TAG", manifest, tag_directives(1 * kMB), 1.0, kAimKiB});
    cases.push_back({"10 MB of %TAG", manifest, tag_directives(10 * kMB), 1.0, kAimKiB});
    cases.push_back({"10 MB of tags, 64 directives", manifest, tags_against_directives(10 * kMB, 64), 1.0, kAimKiB});
    cases.push_back({"10 MB of anchors", manifest, anchors(10 * kMB), 1.0, 512 * 1024});
    cases.push_back({"5 MB of anchors, 5 MB of documents", manifest, anchors_then_documents(10 * kMB), 1.0, 512 * 1024});
    cases.push_back({"ordinary pnpm lockfile, 31.6 MB", manifest, ordinary_lockfile(31.6 * kMB), 2.5, kAimKiB});
    cases.push_back({"2 MB, one 1 MB %TAG prefix", manifest, one_long_prefix(2 * kMB, 1'000'000), 1.6, kAimKiB});
    cases.push_back({"10 MB, one 1 MB %TAG prefix", manifest, one_long_prefix(10 * kMB, 1'000'000), 1.6, kAimKiB});
    cases.push_back({"10 MB, a 1024-character %TAG prefix", manifest, one_long_prefix(10 * kMB, 1024 - 7), 1.6, kAimKiB});
    cases.push_back({"10 MB of %TAG after a root", manifest, directives_after_a_root(10 * kMB), 1.6, kAimKiB});
    cases.push_back({"20 MB of [&0,&1,...]", manifest, dense_anchors(20 * kMB), 3.2, kBeyondOrdinaryKiB});
    cases.push_back({"64 MB of [&0,&1,...]", manifest, dense_anchors(64 * kMB), 10.0, kBeyondOrdinaryKiB});
    const std::string ordinary_10 = ordinary_lockfile(5 * kMB);
    cases.push_back({"ordinary pnpm lockfile in UTF-16, 10 MB", manifest, utf16le(ordinary_10), 1.6, kAimKiB});
    const std::string npm_lockfile = ordinary_npm_lockfile(37.6 * kMB);
    cases.push_back({"ordinary package-lock.json, 37.6 MB", manifest, npm_lockfile, 1.0,
                     static_cast<long>(npm_lockfile.size() * 1.25 / 1024), "package-lock.json"});
    if (shapes_only) {
        // Each shape's lockfile as a file of DIR, for counting the
        // instructions of the check beside libyaml's bare scan and an older
        // build's check (see the top of this file).
        for (std::size_t c = 0; c < cases.size(); ++c)
            std::ofstream(fs::path(argv[2]) / (std::to_string(c) + ".lock"), std::ios::binary) << cases[c].lockfile;
        for (std::size_t c = 0; c < cases.size(); ++c) std::printf("%zu\t%s\n", c, cases[c].name.c_str());
        return 0;
    }
    return lmr::bench::run_deploy_cases(*compared, cases) ? 0 : 1;
}
