// The progress bar of a byte upload on standard error: a spinner, the file
// name, a bar as wide as the terminal allows (asked at every redraw), the bytes sent of the total
// and the time left. The sender advances an atomic counter after each part;
// a ticker thread redraws every 120 ms, so the spinner turns while a part
// is in flight and no lock is held across the upload's I/O.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lmr::output {
struct Console;
}

namespace lmr::commands::files {

class UploadProgress {
public:
    UploadProgress(UploadProgress&&) noexcept;
    UploadProgress& operator=(UploadProgress&&) noexcept;
    UploadProgress(const UploadProgress&) = delete;
    UploadProgress& operator=(const UploadProgress&) = delete;
    // Dropped without finishing: abandoned.
    ~UploadProgress();

    void advance(std::uint64_t bytes);
    // All parts sent: the bar is removed from the terminal.
    void finish_and_clear();
    // A part failed: the bar stays as last drawn and the line is ended.
    void abandon();

    struct State;

private:
    friend std::optional<UploadProgress> start_upload_progress(output::Console& console, std::uint64_t total_bytes,
                                                               std::string file_name, bool verbose);
    explicit UploadProgress(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// None under --verbose or when standard error is no terminal.
std::optional<UploadProgress> start_upload_progress(output::Console& console, std::uint64_t total_bytes,
                                                    std::string file_name, bool verbose);

// A size with the binary prefixes: "512 B", "1.50 KiB", "20.00 MiB".
std::string format_binary_size(std::uint64_t bytes);

// Time left: "7s", "2m 05s", "1h 02m"; "?" before anything was sent.
std::string format_eta(std::optional<std::uint64_t> seconds);

struct ProgressFrame {
    std::string_view spinner;
    std::string_view name;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::optional<std::uint64_t> eta_seconds;
    // The terminal's width in columns.
    std::size_t width = 80;
    bool colour = false;
};

// One line of the bar, without the leading clear, never wider than
// `frame.width`: the bar shrinks first, then the name, then the line is cut.
std::string render_progress_line(const ProgressFrame& frame);

}  // namespace lmr::commands::files
