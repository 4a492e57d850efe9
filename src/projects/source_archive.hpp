// The source a deploy sends when it does not build locally: the project's
// files, chosen by source_files and collected through their links, packed
// into one gzip-compressed tar archive in a temporary file, so that a large
// project takes no more memory than a small one. Links are stored as what
// they point to, never as links.
//
// The project directory is opened once (source_root), and the listing, the
// collection and the archive all look at and read what lies below it
// through that one descriptor; git runs in the directory it holds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"
#include "projects/source_files.hpp"
#include "projects/source_root.hpp"
#include "projects/tar_files.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::projects {

// What a deploy uploads.
struct DeployArtifacts {
    std::string archive;                  // gzip-compressed tar held in memory (a bundle)
    std::optional<std::string> manifest;  // the bundle manifest; none for a source archive
    bool bundle = false;
    bool is_app = false;
    // The gzip-compressed tar in a temporary file instead of `archive` (a
    // source archive).
    std::optional<ArchiveFile> archive_file = std::nullopt;
};

inline constexpr std::size_t kSourceEntryLimit = 100'000;

// The state of one collection of entries over an opened project.
struct SourceCollection {
    explicit SourceCollection(const SourceRoot& project) : resolver(project) {}

    // Checks the entries and opens the linked directories that are listed.
    SourceResolver resolver;
    std::vector<std::string> entries;
    // Linked directories being walked now: a link back into one is a cycle.
    std::vector<std::string> active_directories;
    // Without git: nothing. With git: the canonical path of each candidate
    // that is no directory and no link, by its index ("" for the others),
    // and the sets of the listed files' paths and of every directory in the
    // project that holds one.
    std::vector<std::string> listed_paths;
    // Keyed: the paths are names whoever wrote the tree chose.
    std::optional<platform::KeyedViewSet> git_files;
    std::optional<platform::KeyedSet> git_directories;
};

// Adds `entry` and, for a linked directory, what it holds (children in name
// order). `top_level` is on for the listing's own entries: there a link to
// an excluded or unlisted file is an error; inside a linked directory such
// entries are left out. `file_target`, when given, is the canonical path
// already resolved for an entry that is no directory.
Result<void> collect_source_entry(SourceCollection& collection, const std::string& entry, bool top_level,
                                  const std::string* file_target = nullptr);
Result<void> push_source_entry(SourceCollection& collection, const std::string& entry);

// Adds `entries` of the project opened as `root` to `tar`, each checked
// again and read through the root's descriptor.
Result<void> add_source_entries(TarWriter& tar, const SourceRoot& root, const std::vector<std::string>& entries);

struct SourcePackOptions {
    bool no_git = false;
    bool is_app = false;
    // The app's project file, left out of the archive.
    std::optional<std::filesystem::path> app_config;
};

// The archive of the project opened as `root`, without any terminal output.
Result<DeployArtifacts> pack_project_source(const SourceRoot& root, const SourcePackOptions& options);

// The archive of the project in the current directory, with the "Packing
// source..." spinner on standard error.
Result<DeployArtifacts> pack_source_archive(output::Console& console, bool no_git, bool is_app,
                                            const std::optional<std::filesystem::path>& app_config);

}  // namespace lmr::projects
