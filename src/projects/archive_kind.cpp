/*
 * Turns an archive kind into the words of its messages and builds the limit errors from them. The
 * error builders share the word tables, so a new kind needs a case in all three tables but no
 * change in the builders. Only take_link_copy changes state: two counters that its caller owns.
 */
#include "projects/archive_kind.hpp"

#include <string>

namespace lmr::projects {

std::string_view capitalised(ArchiveKind kind) {
    switch (kind) {
        case ArchiveKind::Template: return "Template";
        case ArchiveKind::Source: return "Source";
        case ArchiveKind::Skill: return "Skill";
    }
    // Reached when the value matches no enumerator, as a cast integer could; it then reads as a
    // source archive, as in the other two tables.
    return "Source";
}

std::string_view lower_case(ArchiveKind kind) {
    switch (kind) {
        case ArchiveKind::Template: return "template";
        case ArchiveKind::Source: return "source";
        case ArchiveKind::Skill: return "skill";
    }
    return "source";
}

std::string_view limit_hint(ArchiveKind kind) {
    switch (kind) {
        case ArchiveKind::Template: return "Use a smaller template repository.";
        case ArchiveKind::Source: return "Upload a smaller source project.";
        case ArchiveKind::Skill: return "Upload a smaller skill.";
    }
    return "Upload a smaller source project.";
}

namespace {
// Rounds down: 104'857'600 gives "100", and a limit under 1'048'576 would read as "0".
std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes / 1'048'576); }
}  // namespace

CliError download_limit_error(ArchiveKind kind, std::uint64_t limit_bytes) {
    return CliError::user(std::string(capitalised(kind)) + " archive exceeds the " + mebibytes(limit_bytes) +
                              " MiB download limit.",
                          std::string(limit_hint(kind)));
}

CliError extraction_limit_error(ArchiveKind kind, std::uint64_t limit_bytes) {
    return CliError::user(std::string(capitalised(kind)) + " contents exceed the " + mebibytes(limit_bytes) +
                              " MiB extraction limit.",
                          std::string(limit_hint(kind)));
}

CliError entry_limit_error(ArchiveKind kind, std::uint64_t max_entries) {
    return CliError::user(std::string(capitalised(kind)) + " contains more than " + std::to_string(max_entries) + " entries.",
                          std::string(limit_hint(kind)));
}

CliError link_copy_limit_error(ArchiveKind kind, bool entries) {
    return CliError::user(std::string(capitalised(kind)) + " link copies exceed the " + (entries ? "entry" : "extraction") +
                              " limit.",
                          std::string(limit_hint(kind)));
}

Result<void> take_link_copy(ArchiveKind kind, std::uint64_t& bytes_left, std::uint64_t& entries_left, std::uint64_t size) {
    // Both checks come before the subtractions, so a refusal leaves the counters as they were and
    // neither can wrap. With 10 bytes and 1 entry left, a 10-byte copy passes and leaves 0 and 0;
    // then even an empty copy fails, on the entry count.
    if (size > bytes_left) return fail(link_copy_limit_error(kind, false));
    if (entries_left == 0) return fail(link_copy_limit_error(kind, true));
    bytes_left -= size;
    entries_left -= 1;
    return {};
}

}  // namespace lmr::projects
