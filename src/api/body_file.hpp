// The file a body read in the background goes on into once it finds no room
// in memory (ReplyRoom). Private to src/api.
//
// It is made in TMPDIR, else /tmp, readable by its owner alone, and has no
// name (none from the start where the file system allows it, else removed
// as soon as it is made), so nothing is left on disk however the program
// ends. The room counts it while it is open.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/temp_file.hpp"

namespace lmr::api {

// A step on a body's file that failed, told two ways: as a cause ("failed
// to write the body to its temporary file in /tmp", caused by the machine's
// words) and as what the user is shown, the machine's words first, since a
// line cut to the screen keeps its start ("No space left on device (os
// error 28) writing its temporary file in /tmp").
struct BodyFileFailure {
    Cause cause;
    std::string refusal;
};
// `step` is what failed ("write the body to its temporary file"), `doing`
// the same as it is shown ("writing its temporary file").
BodyFileFailure body_file_failure(std::string_view step, std::string_view doing, Cause why);

class BodyFile {
public:
    static Step<BodyFile> open();

    BodyFile(BodyFile&& other) noexcept;
    BodyFile& operator=(BodyFile&&) = delete;
    BodyFile(const BodyFile&) = delete;
    ~BodyFile();

    // Adds `bytes` at the end.
    Step<void> append(std::string_view bytes);
    std::uint64_t size() const { return size_; }
    // Appends what it holds to `out`, in one allocation where `out` has no
    // room for it yet.
    Step<void> read_into(std::string& out) const;
    // Hands what it holds to `take` from the start, in pieces of at most
    // `piece` bytes read into one buffer; false from `take` stops there.
    Step<void> read_pieces(std::size_t piece, const std::function<bool(std::string_view)>& take) const;

private:
    explicit BodyFile(platform::TempFile file) : file_(std::move(file)) {}

    // No descriptor once moved from.
    platform::TempFile file_;
    std::uint64_t size_ = 0;
};

}  // namespace lmr::api
