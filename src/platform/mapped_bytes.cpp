/*
 * Keeps one growing text in an anonymous mapping. reserve() maps the address space and trims it to
 * a huge-page boundary, append() fills it from the front, and seal() unmaps the unused tail.
 * `mapped_` counts whole pages for munmap, while `capacity_` is the exact byte limit that append()
 * obeys.
 */
#include "platform/mapped_bytes.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace lmr::platform {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHuge = std::size_t{2} << 20;

// Rounds up to a multiple of `to`: 5000 becomes 8192 for 4096, and 0 stays 0.
std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

Step<MappedBytes> MappedBytes::reserve(std::size_t most, bool large) {
    if (most == 0) return MappedBytes(nullptr, 0, 0);
    const std::size_t mapped = round_up(most, kPage);
    // One huge page more than needed, so that the text can start on a huge
    // page's boundary: only then can its pages be huge ones.
    const std::size_t span = mapped + kHuge;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return std::unexpected(Cause("failed to map memory for a text").caused_by(Cause::from_errno(errno)));
    auto* start = static_cast<char*>(raw);
    // The boundary lies less than 2 MiB past `start`, so the extra huge page in `span` leaves room
    // for all of `mapped` behind it. The unused pages on both sides are unmapped next, since
    // release() only knows `base_` and `mapped_`.
    auto* base = reinterpret_cast<char*>(round_up(reinterpret_cast<std::uintptr_t>(start), kHuge));
    if (base != start) ::munmap(start, static_cast<std::size_t>(base - start));
    if (char* end = base + mapped; end != start + span) ::munmap(end, static_cast<std::size_t>(start + span - end));
    // Only a hint: without transparent huge pages the text works the same,
    // in small pages.
    const std::size_t from = large ? 0 : kHuge;
    if (mapped > from) (void)::madvise(base + from, mapped - from, MADV_HUGEPAGE);
    return MappedBytes(base, mapped, most);
}

// The source is left empty, so its destructor unmaps nothing.
MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedBytes::~MappedBytes() { release(); }

void MappedBytes::release() {
    if (base_) ::munmap(base_, mapped_);
    base_ = nullptr;
    mapped_ = capacity_ = size_ = 0;
}

bool MappedBytes::append(std::string_view bytes) {
    const std::size_t n = std::min(bytes.size(), room());
    // An empty object has a null `base_`, which memcpy must not be given even for zero bytes.
    if (n != 0) std::memcpy(base_ + size_, bytes.data(), n);
    size_ += n;
    return n == bytes.size();
}

void MappedBytes::seal() {
    // A text of 5000 bytes keeps two pages, 8192 bytes. An empty text keeps none, so `base_` is
    // cleared below and release() has nothing to unmap.
    const std::size_t keep = round_up(size_, kPage);
    if (keep < mapped_) ::munmap(base_ + keep, mapped_ - keep);
    mapped_ = keep;
    capacity_ = size_;
    if (mapped_ == 0) base_ = nullptr;
}

}  // namespace lmr::platform
