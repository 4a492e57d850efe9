#include "base/line_splitter.hpp"

#include <cstring>

namespace lmr {

void LineSplitter::append(std::string_view bytes) {
    // Lines already handed out are dropped only when they are at least half
    // the buffer: each byte is moved a bounded number of times.
    if (start_ > 0 && start_ >= buffer_.size() - start_) {
        buffer_.erase(0, start_);
        scan_ -= start_;
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string_view> LineSplitter::next_line() {
    const char* base = buffer_.data();
    const void* found = scan_ < buffer_.size() ? std::memchr(base + scan_, '\n', buffer_.size() - scan_) : nullptr;
    if (!found) {
        scan_ = buffer_.size();
        return std::nullopt;
    }
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - base);
    std::string_view line(base + start_, end - start_);
    start_ = end + 1;
    scan_ = start_;
    return line;
}

void LineSplitter::clear() {
    buffer_.clear();
    start_ = 0;
    scan_ = 0;
}

}  // namespace lmr
