#include "api/body_file.hpp"

#include <algorithm>

#include "api/reply_room.hpp"
#include "output/visible_controls.hpp"
#include "platform/background_close.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::api {

BodyFileFailure body_file_failure(std::string_view step, std::string_view doing, Cause why) {
    // The directory may come from TMPDIR: its controls are shown.
    const std::string where = output::shown_path(platform::temp_directory_name());
    std::string refusal = why.joined() + " " + std::string(doing) + " in " + where;
    return BodyFileFailure{Cause("failed to " + std::string(step) + " in " + where).caused_by(std::move(why)), std::move(refusal)};
}

Step<BodyFile> BodyFile::open() {
    auto file = platform::TempFile::create();
    if (!file) return std::unexpected(std::move(file.error()));
    background_room().file_opened();
    return BodyFile(std::move(*file));
}

BodyFile::BodyFile(BodyFile&& other) noexcept : file_(std::move(other.file_)), size_(std::exchange(other.size_, 0)) {}

BodyFile::~BodyFile() {
    if (file_.fd() < 0) return;
    background_room().file_closed(size_);
    // The kernel frees the whole file at its close, which on a busy disk
    // may take most of a second: never on the loop that reads the bodies.
    platform::close_in_background(file_.release());
}

Step<void> BodyFile::append(std::string_view bytes) {
    if (auto written = platform::write_all(file_.fd(), bytes); !written) return written;
    size_ += bytes.size();
    background_room().file_grew(bytes.size());
    return {};
}

namespace {

// The file is written by this process alone: a short read is a fault of the disk.
Cause ended_early() { return Cause("the body's temporary file ended early"); }

}  // namespace

Step<void> BodyFile::read_into(std::string& out) const {
    const std::size_t at = out.size();
    Step<std::size_t> read = 0;
    // Read straight into the string's new room, which is never zeroed first.
    out.resize_and_overwrite(at + size_, [&](char* data, std::size_t) {
        read = platform::read_all_at(file_.fd(), std::span<char>(data + at, size_), 0);
        return at + (read ? *read : 0);
    });
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read != size_) return std::unexpected(ended_early());
    return {};
}

Step<void> BodyFile::read_pieces(std::size_t piece, const std::function<bool(std::string_view)>& take) const {
    std::string buffer(std::min<std::uint64_t>(piece, size_), '\0');
    for (std::uint64_t at = 0; at < size_;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - at));
        auto read = platform::read_all_at(file_.fd(), std::span<char>(buffer.data(), want), at);
        if (!read) return std::unexpected(std::move(read.error()));
        if (*read != want) return std::unexpected(ended_early());
        if (!take(std::string_view(buffer.data(), want))) return {};
        at += want;
    }
    return {};
}

}  // namespace lmr::api
