#include "commands/tabrix/rows/import/snapshot.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace lmr::commands::tabrix::import {
namespace {

// What a reader of the snapshot reads, in reads of `step` bytes.
std::string snapshot_bytes(const CsvSnapshot& snapshot, std::size_t step = 8192) {
    auto source = snapshot.source(0);
    std::string bytes, buffer(step, '\0');
    while (true) {
        auto n = source(std::span<char>(buffer));
        EXPECT_TRUE(n);
        if (!n || *n == 0) return bytes;
        bytes.append(buffer, 0, *n);
    }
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
    std::mt19937 rng(7);
    std::string large(3'000'001, '\0');
    for (char& c : large) c = static_cast<char>(rng());

    auto regular = dir.write("large.csv", large);
    auto copied = CsvSnapshot::create(regular.string(), env);
    ASSERT_TRUE(copied);
    EXPECT_EQ(snapshot_bytes(*copied), large);

    auto fifo = (dir / "pipe.csv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << large; });
    auto piped = CsvSnapshot::create(fifo, env);
    writer.join();
    ASSERT_TRUE(piped);
    EXPECT_EQ(snapshot_bytes(*piped), large);

    auto proc = CsvSnapshot::create("/proc/self/cmdline", env);
    ASSERT_TRUE(proc);
    EXPECT_GT(proc->size(), 0u);
    EXPECT_EQ(snapshot_bytes(*proc), file_bytes("/proc/self/cmdline"));
}

// Rows can be read while the input is still arriving: the writer holds back
// the second half until the first has been read through the snapshot.
TEST(CsvSnapshot, HandsOutBytesAsTheyAreCopied) {
    testing::TempDir dir;
    MapEnv env{{"TMPDIR", dir.path().string()}};
    const std::string first(100'000, 'a'), second(100'000, 'b');
    auto fifo = (dir / "pipe.csv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::mutex mutex;
    std::condition_variable read_first;
    bool first_read = false, waited_in_vain = false;
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out << first << std::flush;
        std::unique_lock lock(mutex);
        waited_in_vain = !read_first.wait_for(lock, std::chrono::seconds(20), [&] { return first_read; });
        out << second;
    });
    auto snapshot = CsvSnapshot::create(fifo, env);
    ASSERT_TRUE(snapshot);
    auto source = snapshot->source(0);
    std::string bytes(first.size(), '\0');
    for (std::size_t have = 0; have < first.size();) {
        auto n = source(std::span<char>(bytes.data() + have, bytes.size() - have));
        ASSERT_TRUE(n && *n > 0);
        have += *n;
    }
    {
        std::lock_guard lock(mutex);
        first_read = true;
    }
    read_first.notify_one();
    writer.join();
    EXPECT_FALSE(waited_in_vain);
    EXPECT_EQ(bytes, first);
    ASSERT_TRUE(snapshot->finish());
    EXPECT_EQ(snapshot->size(), first.size() + second.size());
    EXPECT_EQ(snapshot_bytes(*snapshot, 777), first + second);
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
