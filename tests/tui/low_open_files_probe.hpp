// What the dashboard probe under a low open-files limit and its test share.
//   lmr_low_open_files_probe BASE_URL COUNTS_FILE
// The probe runs the dashboard's loop against the test's service at BASE_URL
// with a soft open-files limit that leaves kFreeDescriptors free below it.
// The two processes map COUNTS_FILE: the service adds each status load it
// holds there, as it comes, and the probe, which waits for them before it
// moves its scripted clock, leaves there the limit it chose. How the run
// went is the probe's exit code.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

namespace lmr::tui::testing {

inline constexpr int kFreeDescriptors = 64;

enum class LowLimitExit : int {
    Answered = 0,     // Down showed the next worker's capabilities at once
    NotAnswered = 1,  // it did not; the probe says why on standard output
    Misused = 2,      // arguments, or the counts file, not as above
    CannotLower = 77,  // the soft limit is below the one wanted, or cannot be set
};
constexpr int exit_code(LowLimitExit end) { return static_cast<int>(end); }

struct LowLimitCounts {
    std::atomic<std::uint64_t> held_status_loads{0};
    std::atomic<std::uint64_t> soft_limit{0};
};
// Two processes use them at once through one mapping.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// The counts in the file at `path`, mapped shared; the file is made and the
// counts set to zero when `create`.
class SharedCounts {
public:
    SharedCounts(const std::string& path, bool create) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
        if (fd < 0) return;
        // A file shorter than the counts would end the reader by SIGBUS.
        struct stat st {};
        const bool sized = create ? ::ftruncate(fd, sizeof(LowLimitCounts)) == 0
                                  : ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(LowLimitCounts));
        if (sized) {
            void* at = ::mmap(nullptr, sizeof(LowLimitCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (at != MAP_FAILED) counts_ = create ? new (at) LowLimitCounts : static_cast<LowLimitCounts*>(at);
        }
        ::close(fd);
    }
    SharedCounts(const SharedCounts&) = delete;
    SharedCounts& operator=(const SharedCounts&) = delete;
    ~SharedCounts() {
        if (counts_) ::munmap(counts_, sizeof(LowLimitCounts));
    }

    explicit operator bool() const { return counts_ != nullptr; }
    LowLimitCounts* operator->() const { return counts_; }

private:
    LowLimitCounts* counts_ = nullptr;
};

}  // namespace lmr::tui::testing
