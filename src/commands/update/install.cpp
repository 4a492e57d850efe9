#include "commands/update/install.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "commands/update/release.hpp"
#include "output/sanitize.hpp"
#include "platform/archive.hpp"
#include "platform/atomic_file.hpp"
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
    return CliError::io("Cannot write to " + current.string() +
                            "; reinstall to a writable directory with `curl -fsSL " + std::string(base_url) +
                            " | LMR_INSTALL_DIR=\"$HOME/.local/bin\" bash`",
                        std::move(cause));
}

}  // namespace

Result<std::filesystem::path> current_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(CliError::io("Failed to determine current executable path", Cause(ec.message())));
    return path;
}

bool is_package_manager_install() {
    if (auto exe = current_executable_path(); exe && exe->string().find("node_modules") != std::string::npos)
        return true;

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
                                           " (expected " + output::sanitize_for_terminal(expected) + ", got " +
                                           *actual + ")"));
    }
    return {};
}

Result<std::optional<std::string>> read_release_executable(const std::filesystem::path& archive,
                                                           std::string_view entry) {
    auto content = platform::read_file_entry(archive, entry);
    if (!content) {
        return fail(CliError::io("Failed to extract " + std::string(kArchiveExtension) + " archive",
                                 std::move(content.error())));
    }
    return std::move(*content);
}

Result<void> install_new_binary(std::string_view executable, const std::filesystem::path& current_path,
                                std::string_view base_url) {
    // Written beside the target and renamed over it: one file system, and
    // the old program stays until the new one is whole.
    auto written = platform::write_file_atomic(current_path, executable, {.mode = 0755});
    if (!written) return fail(cannot_write(current_path, base_url, std::move(written.error())));
    return {};
}

}  // namespace lmr::commands::update
