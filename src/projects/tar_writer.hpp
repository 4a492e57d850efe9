// A writer of tar streams in GNU form: a name that does not fit the header
// is carried by a long-name record before it, and a size beyond the octal
// field is written in base-256. Bytes go to a sink as they are produced, so
// the writer can feed a file or a gzip encoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/gzip.hpp"

namespace lmr::projects {

struct TarHeader {
    enum class Type : char { File = '0', Symlink = '2', Directory = '5' };
    // The entry's name with "/" separators; a directory gets its trailing "/".
    std::string name;
    // What a symbolic link points to; a target too long for the header is
    // carried by a long-link record.
    std::string link_target;
    Type type = Type::File;
    std::uint32_t mode = 0644;
    std::int64_t uid = 0;
    std::int64_t gid = 0;
    // Seconds since 1970; a time before that is written as 0.
    std::int64_t mtime = 0;
    std::uint64_t size = 0;
};

class TarWriter {
public:
    explicit TarWriter(platform::ByteSink sink) : sink_(std::move(sink)) {}

    // Starts an entry; exactly `header.size` bytes of data must follow.
    Step<void> begin_entry(const TarHeader& header);
    Step<void> write_data(std::string_view bytes);
    // Pads the data to a whole block; fails when less or more data came than
    // the header announced.
    Step<void> end_entry();
    // The end-of-archive marker: two zero blocks.
    Step<void> finish();

private:
    Step<void> write_header_block(const TarHeader& header, std::string_view name, char type);
    Step<void> write_long_record(char type, const std::string& text);

    platform::ByteSink sink_;
    std::uint64_t expected_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace lmr::projects
