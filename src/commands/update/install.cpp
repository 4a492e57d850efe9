#include "commands/update/install.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "commands/update/release.hpp"
#include "output/sanitize.hpp"
#include "platform/archive.hpp"
#include "platform/process.hpp"
#include "platform/sha256.hpp"

namespace lmr::commands::update {

namespace {

// The first run of characters other than white space.
std::string_view first_word(std::string_view text) {
    text = trim_whitespace(text);
    std::size_t end = 0;
    while (end < text.size()) {
        auto ch = decode_utf8(text, end);
        if (ch.code_point && is_unicode_whitespace(*ch.code_point)) break;
        end += ch.length;
    }
    return text.substr(0, end);
}

CliError cannot_write(const std::filesystem::path& current, std::string_view base_url, Cause cause) {
    return CliError::io("Cannot write to " + current.string() + "; reinstall to a writable directory with `curl -fsSL " +
                            std::string(base_url) + " | LMR_INSTALL_DIR=\"$HOME/.local/bin\" bash`",
                        std::move(cause));
}

Step<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Copies the file at `from` into the open file `fd`, then makes it an
// executable and flushes it to disk.
Step<void> copy_into(const std::filesystem::path& from, int fd) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::unexpected(Cause::from_errno(errno));
    std::array<char, 64 * 1024> buffer{};
    Step<void> result;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            result = std::unexpected(Cause::from_errno(errno));
            break;
        }
        if (n == 0) break;
        result = write_all(fd, {buffer.data(), static_cast<std::size_t>(n)});
        if (!result) break;
    }
    ::close(in);
    if (result && ::fchmod(fd, 0755) != 0) result = std::unexpected(Cause::from_errno(errno));
    if (result && ::fsync(fd) != 0) result = std::unexpected(Cause::from_errno(errno));
    return result;
}

}  // namespace

Result<std::filesystem::path> current_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(CliError::io("Failed to determine current executable path", Cause(ec.message())));
    return path;
}

bool is_package_manager_install() {
    if (auto exe = current_executable_path(); exe && exe->string().find("node_modules") != std::string::npos) return true;

    platform::ProcessSpec spec;
    spec.argv = {"which", "lmr"};
    spec.in = platform::Stdio::Null;
    auto which = platform::run_process(spec);
    if (!which) return false;
    std::string found(trim_whitespace(to_utf8_lossy(which->out)));
    if (found.empty()) return false;
    struct stat st {};
    if (::lstat(found.c_str(), &st) != 0) return false;
    return S_ISLNK(st.st_mode);
}

Result<void> verify_archive_checksum(const std::filesystem::path& archive, std::string_view archive_name,
                                     std::string_view checksum_text) {
    std::string_view word = first_word(checksum_text);
    if (word.empty()) return fail(CliError::user_message("Invalid checksum file format"));
    std::string expected = ascii_lower(word);

    auto actual = platform::sha256_file_hex(archive);
    if (!actual) return fail(CliError::io("Checksum computation failed", std::move(actual.error())));
    if (*actual != expected) {
        // The expected digest comes from the install host; it is shown as text only.
        return fail(CliError::user_message("Checksum verification failed for " + std::string(archive_name) +
                                           " (expected " + output::sanitize_for_terminal(expected) + ", got " + *actual +
                                           ")"));
    }
    return {};
}

Result<bool> extract_release_executable(const std::filesystem::path& archive, std::string_view entry,
                                        const std::filesystem::path& dest) {
    auto extracted = platform::extract_entry(archive, entry, dest, 0755);
    if (!extracted) {
        return fail(CliError::io("Failed to extract " + std::string(kArchiveExtension) + " archive", std::move(extracted.error())));
    }
    return *extracted;
}

Result<void> install_new_binary(const std::filesystem::path& new_path, const std::filesystem::path& current_path,
                                std::string_view base_url) {
    // Staged in the target's own directory, so that the last step is a
    // rename within one file system.
    std::string staged = (current_path.parent_path() / ("." + current_path.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkstemp(staged.data());
    if (fd < 0) return fail(cannot_write(current_path, base_url, Cause::from_errno(errno)));
    auto copied = copy_into(new_path, fd);
    if (::close(fd) != 0 && copied) copied = std::unexpected(Cause::from_errno(errno));
    if (!copied) {
        ::unlink(staged.c_str());
        return fail(CliError::io("Failed to install new binary", std::move(copied.error())));
    }
    if (::rename(staged.c_str(), current_path.c_str()) != 0) {
        Cause cause = Cause::from_errno(errno);
        ::unlink(staged.c_str());
        return fail(cannot_write(current_path, base_url, std::move(cause)));
    }
    return {};
}

}  // namespace lmr::commands::update
