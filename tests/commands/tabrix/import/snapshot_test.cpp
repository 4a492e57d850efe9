/*
 * Copies a regular file, a named pipe and a proc file into snapshots, then reads each one back
 * through its descriptor to compare its bytes with the source.
 */
#include "commands/tabrix/import/snapshot.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace lmr::commands::tabrix::import {
namespace {

std::string snapshot_bytes(const CsvSnapshot& snapshot) {
    std::string bytes(snapshot.size(), '\0');
    // pread takes an explicit offset, so the read starts at byte 0 wherever the descriptor stands.
    EXPECT_EQ(::pread(snapshot.fd(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

std::string file_bytes(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// The kernel copies a regular file; a pipe and a file of the proc file
// system, which report no size, it does not: every byte arrives all the same.
TEST(CsvSnapshot, HoldsEveryByteOfWhateverKindOfFileItCopies) {
    testing::TempDir dir;
    MapEnv env{{"TMPDIR", dir.path().string()}};
    // A fixed seed gives the same bytes on each run.
    std::mt19937 rng(7);
    std::string large(3'000'001, '\0');
    for (char& c : large) c = static_cast<char>(rng());

    auto regular = dir.write("large.csv", large);
    auto copied = CsvSnapshot::create(regular.string(), env);
    ASSERT_TRUE(copied);
    EXPECT_EQ(snapshot_bytes(*copied), large);

    auto fifo = (dir / "pipe.csv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits for a reader, so the writer needs its own thread while
    // create reads.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << large; });
    auto piped = CsvSnapshot::create(fifo, env);
    // Joined before the assertion, which may return early: destroying a joinable thread ends the
    // program.
    writer.join();
    ASSERT_TRUE(piped);
    EXPECT_EQ(snapshot_bytes(*piped), large);

    auto proc = CsvSnapshot::create("/proc/self/cmdline", env);
    ASSERT_TRUE(proc);
    EXPECT_GT(proc->size(), 0u);
    EXPECT_EQ(snapshot_bytes(*proc), file_bytes("/proc/self/cmdline"));
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
