#include "projects/archive_kind.hpp"

#include <string>

namespace lmr::projects {

std::string_view capitalised(ArchiveKind kind) { return kind == ArchiveKind::Template ? "Template" : "Source"; }

std::string_view lower_case(ArchiveKind kind) { return kind == ArchiveKind::Template ? "template" : "source"; }

std::string_view limit_hint(ArchiveKind kind) {
    return kind == ArchiveKind::Template ? "Use a smaller template repository." : "Upload a smaller source project.";
}

namespace {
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

}  // namespace lmr::projects
