#include "commands/tabrix/rows/import/snapshot.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "output/visible_controls.hpp"
#include "platform/descriptor_copy.hpp"
#include "platform/temp_file.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::commands::tabrix::import {

// The copy's state, shared by the thread that makes it and the readers that
// wait for it. It stays where it is when the snapshot moves.
struct CsvSnapshot::Copy {
    platform::UniqueFd input;
    platform::UniqueFd file;
    std::string path;
    std::uint64_t input_size = 0;
    std::atomic<std::uint64_t> copied{0};
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};  // no one needs the rest
    std::optional<Cause> failure;   // set before `done`
    std::mutex mutex;
    std::condition_variable moved;  // `copied` grew, or the copy ended
    std::thread thread;

    void run() {
        // By the kernel where it can, else through a buffer; a step at a
        // time, so readers can start.
        std::vector<char> buffer(64 * 1024);
        auto copied_all = platform::copy_descriptor(input.get(), file.get(), buffer, [this](std::size_t count) {
            publish(count);
            return !stop.load(std::memory_order_relaxed);
        });
        input.reset();
        {
            std::lock_guard lock(mutex);
            if (!copied_all) failure = std::move(copied_all.error().cause);
            done.store(true, std::memory_order_release);
        }
        moved.notify_all();
    }

    void publish(std::size_t count) {
        {
            std::lock_guard lock(mutex);
            copied.fetch_add(count, std::memory_order_release);
        }
        moved.notify_all();
    }

    // Waits until the byte at `offset` is copied or the copy has ended: how
    // many bytes from there can be read (0 at the end), or the copy's failure.
    Step<std::uint64_t> ready_at(std::uint64_t offset) {
        std::uint64_t have = copied.load(std::memory_order_acquire);
        if (have <= offset) {
            std::unique_lock lock(mutex);
            moved.wait(lock, [&] { return done.load(std::memory_order_acquire) || copied.load(std::memory_order_acquire) > offset; });
            have = copied.load(std::memory_order_acquire);
            if (have <= offset && failure) return std::unexpected(*failure);
        }
        return have > offset ? have - offset : 0;
    }

    void wait_done() {
        std::unique_lock lock(mutex);
        moved.wait(lock, [&] { return done.load(std::memory_order_acquire); });
    }
};

CsvSnapshot::CsvSnapshot(std::unique_ptr<Copy> copy) : copy_(std::move(copy)) {}

CsvSnapshot::CsvSnapshot(CsvSnapshot&&) noexcept = default;

CsvSnapshot& CsvSnapshot::operator=(CsvSnapshot&& other) noexcept {
    if (this != &other) {
        CsvSnapshot old(std::move(*this));
        copy_ = std::move(other.copy_);
    }
    return *this;
}

CsvSnapshot::~CsvSnapshot() {
    if (!copy_) return;
    copy_->stop = true;
    if (copy_->thread.joinable()) copy_->thread.join();
}

Result<CsvSnapshot> CsvSnapshot::create(const std::string& path, const EnvVars& env) {
    auto copy = std::make_unique<Copy>();
    copy->path = path;
    copy->input = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (copy->input.get() < 0) return fail(CliError::io("Failed to open CSV " + output::with_visible_controls(path), Cause::from_errno(errno)));
    struct stat info {};
    if (::fstat(copy->input.get(), &info) == 0 && S_ISREG(info.st_mode)) copy->input_size = static_cast<std::uint64_t>(info.st_size);

    // Gone from the directory as it is made: only the descriptor keeps it.
    auto snapshot = platform::TempFile::create_in(env.non_empty("TMPDIR").value_or("/tmp"), ".tmp");
    if (!snapshot) return fail(CliError::io("Failed to create a temporary CSV snapshot", std::move(snapshot.error())));
    copy->file = platform::UniqueFd(snapshot->release());

    try {
        copy->thread = std::thread([copy = copy.get()] { copy->run(); });
    } catch (const std::system_error&) {
        copy->run();  // no thread to be had: the copy comes first
    }
    return CsvSnapshot(std::move(copy));
}

Result<void> CsvSnapshot::finish() const {
    copy_->wait_done();
    if (copy_->failure) return fail(CliError::io("Failed to snapshot CSV " + output::with_visible_controls(copy_->path), *copy_->failure));
    return {};
}

CsvReader::Source CsvSnapshot::source(std::uint64_t from) const {
    Copy* copy = copy_.get();
    auto offset = std::make_shared<std::uint64_t>(from);
    return [copy, offset, read = CsvReader::file_source(copy->file.get(), from)](std::span<char> out) -> Step<std::size_t> {
        auto ready = copy->ready_at(*offset);
        if (!ready) return std::unexpected(std::move(ready.error()));
        if (*ready == 0) return 0;
        auto n = read(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), *ready))));
        if (n) *offset += *n;
        return n;
    };
}

std::uint64_t CsvSnapshot::size() const {
    copy_->wait_done();
    return copy_->copied.load(std::memory_order_acquire);
}

std::uint64_t CsvSnapshot::size_hint() const {
    return copy_->done.load(std::memory_order_acquire) ? copy_->copied.load(std::memory_order_acquire) : copy_->input_size;
}

}  // namespace lmr::commands::tabrix::import
