// The process-wide count of plain hyperlink texts made for an uncoloured
// standard error. StyledStderr removes escape sequences from such a stream,
// except for links registered here; each registration lets one through.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace lmr::output {

class LinkRegistry {
public:
    static LinkRegistry& process();

    void add(std::string_view link);

    // Held for the whole of a StyledStderr write in link mode; the standard
    // error lock is always taken after it.
    std::mutex& lock() { return mutex_; }
    // With lock() held: uses up one registration of `link` when there is one.
    bool take_locked(std::string_view link);
    bool empty_locked() const { return counts_.empty(); }

private:
    std::mutex mutex_;
    std::map<std::string, std::uint64_t, std::less<>> counts_;
};

}  // namespace lmr::output
