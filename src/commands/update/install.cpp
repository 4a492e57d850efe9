#include "commands/update/install.hpp"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Enough of a file's start to tell what kind of program it is.
constexpr std::size_t kHeadSize = 20;

// The first bytes of the running program, which the new one must match:
// its ELF header, as the loader mapped it with the start of the file (the
// segment loaded from offset 0), so no file needs to be opened for it.
std::string own_head() {
    std::string head;
    // The first object the loader reports is the program itself.
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || segment.p_offset != 0 || segment.p_filesz < kHeadSize) continue;
                static_cast<std::string*>(out)->assign(reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr),
                                                       kHeadSize);
                break;
            }
            return 1;
        },
        &head);
    return head;
}

// A script, or an ELF file of the running program's class, byte order and
// machine: what can run here. An empty file, a program for another system
// or another processor, or any other data cannot.
bool runs_here(std::string_view head) {
    if (head.starts_with("#!")) return true;
    if (head.size() < kHeadSize || !head.starts_with("\x7F" "ELF")) return false;
    std::string own = own_head();
    if (own.size() < kHeadSize) return false;
    auto same = [&](std::size_t at, std::size_t n) { return head.substr(at, n) == std::string_view(own).substr(at, n); };
    return same(4, 2) && same(18, 2);  // EI_CLASS and EI_DATA; e_machine
}

}  // namespace

Result<std::filesystem::path> current_executable_path() {
    // Linux tells a process its own file only there; without /proc mounted
    // (a chroot, a minimal container) it cannot be known.
    constexpr const char* kOwnFile = "/proc/self/exe";
    std::error_code ec;
    auto path = std::filesystem::read_symlink(kOwnFile, ec);
    if (ec)
        return fail(CliError::io("Failed to determine current executable path",
                                 Cause(std::string("cannot read ") + kOwnFile).caused_by(Cause(ec.message()))));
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

Result<void> install_release_executable(const std::filesystem::path& archive, std::string_view entry,
                                        const std::filesystem::path& current_path, std::string_view base_url,
                                        std::uint64_t limit) {
    auto staged = platform::StagedFile::create(current_path, 0755);
    if (!staged) return fail(cannot_write(current_path, base_url, std::move(staged.error())));
    std::string head;
    std::optional<Cause> write_failure;
    auto found = platform::copy_file_entry(
        archive, entry,
        [&](std::string_view block) -> Step<void> {
            if (head.size() < kHeadSize) head.append(block.substr(0, kHeadSize - head.size()));
            auto written = staged->write(block);
            if (!written) write_failure = written.error();
            return written;
        },
        limit);
    if (write_failure) return fail(cannot_write(current_path, base_url, std::move(*write_failure)));
    if (!found) {
        return fail(CliError::io("Failed to extract " + std::string(kArchiveExtension) + " archive", std::move(found.error())));
    }
    if (!*found) return fail(CliError::user_message("Downloaded archive did not contain an lmr binary"));
    if (!runs_here(head)) return fail(CliError::user_message("Downloaded lmr binary is not a program for this machine"));
    if (auto committed = staged->commit(); !committed) return fail(cannot_write(current_path, base_url, std::move(committed.error())));
    return {};
}

}  // namespace lmr::commands::update
