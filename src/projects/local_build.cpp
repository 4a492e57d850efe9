#include "projects/local_build.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "error/report.hpp"
#include "output/spinner.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/descriptor_copy.hpp"
#include "platform/dir_stream.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "projects/bundle_archive.hpp"
#include "projects/install_directory.hpp"
#include "projects/link_reach.hpp"
#include "projects/local_references.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

const char* manager_word(bool pnpm) { return pnpm ? "pnpm" : "npm"; }

using platform::UniqueFd;

// A child ended by a signal has no exit code of its own: the program ends
// with 128 + the signal number and no report, as a shell would.
std::optional<CliError> killed_by_signal(const platform::ProcessResult& run) {
    if (!run.signal) return std::nullopt;
    return CliError::exit("", std::nullopt, 128 + *run.signal);
}

std::string captured_output(const platform::ProcessResult& run) {
    return to_utf8_lossy(run.err.empty() ? run.out : run.err);
}

Result<void> run_build(const OpenedDir& project, bool pnpm) {
    platform::ProcessSpec spec;
    spec.argv = {manager_word(pnpm)};
    if (pnpm) spec.argv.push_back("--config.verify-deps-before-run=false");
    spec.argv.insert(spec.argv.end(), {"run", "build"});
    spec.cwd_fd = project.fd.get();
    spec.in = platform::Stdio::Null;
    const std::string command = std::string("`") + manager_word(pnpm) + " run build`";
    auto run = platform::run_process(spec);
    if (!run) return fail(CliError::io("Failed to run " + command, run.error()));
    if (auto killed = killed_by_signal(*run)) return fail(std::move(*killed));
    if (run->exit_code != 0)
        return fail(CliError::api("Local build failed:\n" + captured_output(*run),
                                  "Ensure " + command + " succeeds before deploying with --local-build."));
    return {};
}

// Whether the JSON text of the project file `name` names a local or
// workspace package.
Result<bool> json_file_names_local_package(const std::string& name, std::string_view text, JsonDocument document) {
    auto found = json_names_local_package(text, document);
    if (!found) return fail(CliError::json("Failed to parse " + name, Cause(std::move(found.error()))));
    return *found;
}

// The file `name`, new, in the directory `staging` made for the install,
// with the rights `mode`.
Step<UniqueFd> create_staged(const fs::path& staging, const std::string& name, mode_t mode) {
    UniqueFd target(::open((staging / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!target.valid() || ::fchmod(target.get(), mode) != 0) return std::unexpected(Cause::system_message(errno));
    return target;
}

CliError yaml_failure(const std::string& name, platform::YamlFailure failure) {
    switch (failure.kind) {
        case platform::YamlFailure::Kind::Load: return CliError::io("Failed to parse " + name, std::move(failure.cause));
        case platform::YamlFailure::Kind::Read: return CliError::io("Failed to read " + name, std::move(failure.cause));
        case platform::YamlFailure::Kind::Copy: return CliError::io("Failed to stage " + name, std::move(failure.cause));
        case platform::YamlFailure::Kind::Syntax: break;
    }
    return CliError::user_message("Failed to parse " + name + ": " + failure.description);
}

// Whether the lockfile `name` names a local or workspace package. What is
// checked is what the install is given: the bytes are read once, from one
// open, to the size the file had then, and the copy staged in `staging` is
// written from those very bytes (a YAML lockfile's as it streams past, so
// it is never held). The name is not opened again, so a file replaced or
// grown once it was checked changes nothing.
Result<bool> lockfile_names_local_package(int project, const std::string& name, const fs::path& staging) {
    // Held to the limit of every file read from the project, though a YAML
    // one is streamed: what it costs to read follows its size.
    auto file = platform::open_file_if_exists_at(project, name);
    if (!file || !*file)
        return fail(CliError::io("Failed to read " + name, file ? Cause::from_errno(ENOENT) : std::move(file.error())));
    auto staged = create_staged(staging, name, (*file)->mode);
    if (!staged) return fail(CliError::io("Failed to stage " + name, std::move(staged.error())));
    if (name.ends_with(".yaml")) {
        auto found = yaml_names_local_package((*file)->fd.get(), (*file)->size, staged->get());
        if (!found) return fail(yaml_failure(name, std::move(found.error())));
        if (*found) return true;
    } else {
        auto text = platform::read_opened_file(**file);
        if (!text) return fail(CliError::io("Failed to read " + name, std::move(text.error())));
        auto found = json_file_names_local_package(name, *text, JsonDocument::Lockfile);
        if (!found || *found) return found;
        if (auto written = platform::write_all(staged->get(), *text); !written)
            return fail(CliError::io("Failed to stage " + name, std::move(written.error())));
    }
    if (staged->close() != 0) return fail(CliError::io("Failed to stage " + name, Cause::system_message(errno)));
    return false;
}

// `manifest`: the project's package.json, when it has one. The lockfiles
// read are staged in `staging` as they are checked.
Result<bool> has_local_dependencies(const OpenedDir& project, bool pnpm, const std::optional<std::string>& manifest,
                                    const fs::path& staging) {
    if (manifest) {
        auto found = json_file_names_local_package("package.json", *manifest, JsonDocument::Manifest);
        if (!found || *found) return found;
    }
    const std::vector<std::string> lockfiles =
        pnpm ? std::vector<std::string>{"pnpm-lock.yaml"} : std::vector<std::string>{"npm-shrinkwrap.json", "package-lock.json"};
    for (const auto& name : lockfiles) {
        if (!project.has(name.c_str())) continue;
        auto found = lockfile_names_local_package(project.fd.get(), name, staging);
        if (!found || *found) return found;
    }
    struct stat st {};
    if (::fstatat(project.fd.get(), "node_modules", &st, 0) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Links followed, as the path would be.
    UniqueFd node_modules(::openat(project.fd.get(), "node_modules", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!node_modules.valid()) return fail(CliError::io("Failed to write output", Cause::system_message(errno)));
    return node_modules_links_outside(node_modules.get());
}

// Copies `name` below the directory open as `from` into `to` under the same
// name, with its rights: from one open, within the limit of every file read
// from the project.
Step<void> stage_copy(int from, const std::string& name, const fs::path& to) {
    auto source = platform::open_file_if_exists_at(from, name);
    if (!source) return std::unexpected(std::move(source.error()));
    if (!*source) return std::unexpected(Cause::system_message(ENOENT));
    auto target = create_staged(to, name, (*source)->mode);
    if (!target) return std::unexpected(std::move(target.error()));
    // A file that grows as it is copied is taken at the size it had when it
    // was opened, or a writer that never stops would hold up the deploy.
    const std::uint64_t size = (*source)->size;
    std::uint64_t copied_bytes = 0;
    char buffer[64 * 1024];
    auto copied = platform::copy_descriptor((*source)->fd.get(), target->get(), buffer,
                                            [&](std::size_t step) { return (copied_bytes += step) < size; });
    if (!copied) return std::unexpected(std::move(copied.error().cause));
    if (copied_bytes > size && ::ftruncate(target->get(), static_cast<off_t>(size)) != 0)
        return std::unexpected(Cause::system_message(errno));
    if (target->close() != 0) return std::unexpected(Cause::system_message(errno));
    return {};
}

// Far deeper than any manifest (a real one nests a few levels), and shallow
// enough that the writer's recursion fits a stack of 1 MiB, and the usual
// 8 MiB one in a build whose frames are several times larger (sanitizers).
constexpr std::size_t kStagedManifestDepth = 1'000;

// Whether a value of `value` lies inside more than `levels` arrays and
// objects. A stack of its own: the parse that made `value` has none, and a
// manifest may nest a million deep.
bool nests_deeper_than(const nlohmann::json& value, std::size_t levels) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending = {{&value, 0}};
    while (!pending.empty()) {
        const auto [next, depth] = pending.back();
        pending.pop_back();
        if (depth > levels) return true;
        if (next->is_structured())
            for (const auto& member : *next) pending.emplace_back(&member, depth + 1);
    }
    return false;
}

// `text`: the project's package.json, as the detection read it. The
// lockfiles are in `staging` already, as the detection checked them.
Result<void> stage_install_files(const OpenedDir& project, const std::optional<std::string>& text, const fs::path& staging,
                                 bool pnpm) {
    if (!text) return fail(CliError::io("Failed to read package.json", Cause::from_errno(ENOENT)));
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        return fail(CliError::json("Failed to parse package.json", Cause(e.what())));
    }
    // Writing the staged copy recurses once a level: a manifest nested past
    // any real one's depth would end the process there.
    if (nests_deeper_than(manifest, kStagedManifestDepth))
        return fail(CliError::json("Failed to parse package.json",
                                   Cause("package.json nests deeper than " + std::to_string(kStagedManifestDepth) + " levels")));
    // The install must not run the project's own lifecycle scripts.
    if (manifest.is_object()) manifest.erase("scripts");
    if (auto written = platform::write_file_atomic(staging / "package.json", manifest.dump()); !written)
        return fail(CliError::io("Failed to stage package.json", written.error()));
    const std::vector<std::string> staged = pnpm ? std::vector<std::string>{"pnpm-workspace.yaml", ".npmrc", ".pnpmfile.cjs"}
                                                 : std::vector<std::string>{".npmrc"};
    for (const auto& name : staged) {
        if (!project.has(name.c_str())) continue;
        if (auto copied = stage_copy(project.fd.get(), name, staging); !copied)
            return fail(CliError::io("Failed to stage " + name, std::move(copied.error())));
    }
    return {};
}

// Both package managers look upward from where they run for the root of a
// workspace: a package.json naming the directory among its workspaces (npm),
// or a pnpm-workspace.yaml (pnpm). One in a directory above the install's
// (the user's home, say) would bring the lifecycle scripts, hooks and
// settings that come with a root. So the staged directory is made the root
// by itself: npm stops at the first directory holding a package.json when
// workspaces are off on its command line, and pnpm takes the workspace
// directory the environment names without looking for one. Its own staged
// pnpm-workspace.yaml, .npmrc and .pnpmfile.cjs apply as they would when
// found there.
Result<void> install_production_dependencies(const fs::path& staging, bool pnpm) {
    platform::ProcessSpec spec;
    const std::string word = manager_word(pnpm);
    auto cannot_start = [&](Cause cause) {
        return fail(CliError::io_with_hint("Failed to install production dependencies with " + word,
                                           "Install " + word + ", or make sure it is available on PATH.", std::move(cause)));
    };
    if (pnpm) {
        // The path it runs in, as it sees it: pnpm takes a workspace directory
        // named by another path (a cache directory reached through a link)
        // for a project elsewhere.
        std::error_code ec;
        const fs::path root = fs::canonical(staging, ec);
        if (ec) return cannot_start(Cause::from_errno(ec.value()));
        spec.argv = {"pnpm", "install", "--prod", "--frozen-lockfile", "--config.enable-global-virtual-store=false",
                     "--config.virtual-store-dir=node_modules/.pnpm"};
        spec.env_overrides = {{"CI", "true"}, {"NPM_CONFIG_WORKSPACE_DIR", root.string()}};
    } else {
        struct stat st {};
        auto regular = [&](const char* name) { return ::stat((staging / name).c_str(), &st) == 0 && S_ISREG(st.st_mode); };
        const bool locked = regular("package-lock.json") || regular("npm-shrinkwrap.json");
        spec.argv = {"npm", locked ? "ci" : "install", "--omit=dev", "--no-audit", "--no-fund", "--workspaces=false"};
    }
    spec.cwd = staging.string();
    spec.in = platform::Stdio::Null;
    auto run = platform::run_process(spec);
    if (!run) return cannot_start(std::move(run.error()));
    if (auto killed = killed_by_signal(*run)) return fail(std::move(*killed));
    if (run->exit_code != 0)
        return fail(CliError::project("Production dependency install with " + word + " failed:\n" + captured_output(*run),
                                      "Check the package manager error and ensure production dependencies can be "
                                      "installed in a clean directory before retrying deployment."));
    return {};
}

// `staging`: where the detection staged the lockfiles it checked.
Result<std::string> pack_with_fresh_install(const OpenedDir& project, const std::optional<std::string>& manifest,
                                            const InstallDirectory& staging, bool pnpm) {
    const fs::path& path = staging.made.path();
    if (auto r = stage_install_files(project, manifest, path, pnpm); !r) return fail(std::move(r.error()));
    if (auto r = install_production_dependencies(path, pnpm); !r) return fail(std::move(r.error()));
    // Packed from the directory as it was made, whatever its name leads to
    // by now.
    return pack_bundle_archive(project, staging.opened, false);
}

// What the deploy says when it packs the project's own node_modules, or
// that there is none to pack (a fresh clone): then the bundle holds only
// what the build wrote, enough for a worker its bundler made whole.
std::string local_packages_warning(const OpenedDir& project, bool pnpm) {
    if (project.has("node_modules"))
        return "Local or workspace dependencies detected; uploading the existing node_modules, including any dev "
               "dependencies.";
    return std::string("Local or workspace dependencies detected, but there is no node_modules to upload; only the build "
                       "output is uploaded. Run `") +
           manager_word(pnpm) + " install` first if the worker needs its dependencies.";
}

// package.json as it was when opened, or nothing when there is none.
Step<std::optional<std::string>> read_manifest(int project) {
    auto file = platform::open_file_if_exists_at(project, "package.json");
    if (!file) return std::unexpected(std::move(file.error()));
    if (!*file) return std::optional<std::string>{};
    auto text = platform::read_opened_file(**file);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

// `cache`: as private_cache_dir gave it.
Result<DeployArtifacts> pack_bundle(output::Console& console, const fs::path& cache, const OpenedDir& project) {
    if (!project.has("dist"))
        return fail(CliError::api("No dist/ directory found after build.", "Ensure the build produces output in dist/."));
    auto pnpm = uses_pnpm(project.fd.get());
    if (!pnpm) return fail(std::move(pnpm.error()));
    // Made before the detection, which stages each file it checks as it
    // reads it; one package manager for the check and the install, so the
    // install is given the files that were checked.
    auto made = make_install_directory(cache);
    if (!made) return fail(std::move(made.error()));
    std::optional<InstallDirectory> staging(std::move(*made));
    // Read once: the detection and the staged copy both take it.
    auto manifest = read_manifest(project.fd.get());
    if (!manifest) return fail(CliError::io("Failed to read package.json", manifest.error()));
    auto local = has_local_dependencies(project, *pnpm, *manifest, staging->made.path());
    if (!local) return fail(std::move(local.error()));
    Result<std::string> archive;
    if (*local) {
        // Nothing staged is installed.
        staging.reset();
        print_warning(console, local_packages_warning(project, *pnpm));
        archive = pack_bundle_archive(project, project, true);
    } else {
        archive = pack_with_fresh_install(project, *manifest, *staging, *pnpm);
    }
    if (!archive) return fail(std::move(archive.error()));
    return DeployArtifacts{.archive = std::move(*archive), .manifest = std::nullopt, .bundle = true, .is_app = false};
}

}  // namespace

Result<bool> uses_pnpm(int project) {
    struct stat st {};
    if (::fstatat(project, "pnpm-lock.yaml", &st, 0) != 0) {
        if (errno == ENOENT) return false;
        return fail(CliError::io("Failed to inspect pnpm-lock.yaml", Cause::from_errno(errno)));
    }
    if (!S_ISREG(st.st_mode)) return fail(CliError::user_message("pnpm-lock.yaml must be a file."));
    return true;
}

namespace {

// node_modules_links_outside below the directory `directory` (a listing of
// its own) of the tree whose top is `root`.
Result<bool> links_outside(UniqueFd directory, FileId root) {
    auto failure = [](Cause cause) { return fail(CliError::io("Failed to write output", std::move(cause))); };
    auto listing = platform::DirStream::open(std::move(directory));
    if (!listing) return failure(std::move(listing.error()));
    for (;;) {
        auto entry = listing->next();
        if (!entry) return failure(std::move(entry.error()));
        if (!*entry) return false;
        const std::string name((*entry)->name);
        if ((*entry)->type == platform::DirStream::Type::Link) {
            auto within = leads_within(listing->fd(), name, root);
            if (!within) return failure(Cause::system_message(within.error()));
            if (!*within) return true;
        } else if ((*entry)->type == platform::DirStream::Type::Directory) {
            UniqueFd child(::openat(listing->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid()) return failure(Cause::system_message(errno));
            auto inner = links_outside(std::move(child), root);
            if (!inner || *inner) return inner;
        }
    }
}

}  // namespace

Result<bool> node_modules_links_outside(int node_modules) {
    UniqueFd listed(::openat(node_modules, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!listed.valid() || ::fstat(listed.get(), &st) != 0)
        return fail(CliError::io("Failed to write output", Cause::system_message(errno)));
    return links_outside(std::move(listed), file_id(st));
}

Result<DeployArtifacts> build_local_bundle(output::Console& console, const EnvVars& env, const OpenedDir& project) {
    // Before the build: a deploy that cannot install safely runs nothing.
    auto cache = private_cache_dir(env);
    if (!cache) return fail(std::move(cache.error()));
    auto building = output::start_spinner(console, "Building locally...");
    auto pnpm = uses_pnpm(project.fd.get());
    Result<void> built = pnpm ? run_build(project, *pnpm) : Result<void>(fail(std::move(pnpm.error())));
    if (!built) {
        building.finish_and_clear();
        return fail(std::move(built.error()));
    }
    building.finish_with_message("Building locally...");
    auto packing = output::start_spinner(console, "Packing bundle...");
    auto artifacts = pack_bundle(console, *cache, project);
    if (!artifacts) {
        packing.finish_and_clear();
        return artifacts;
    }
    packing.finish_with_message("Packing bundle...");
    const char* manifest = "dist/manifest.json";
    if (project.has(manifest)) {
        auto bytes = platform::read_file_if_exists_at(project.fd.get(), manifest);
        if (!bytes || !*bytes) {
            Cause cause = bytes ? Cause::from_errno(ENOENT) : bytes.error();
            const fs::path shown = project.path / "dist" / "manifest.json";
            return fail(CliError::io("Failed to read " + output::shown_path(shown), std::move(cause)));
        }
        artifacts->manifest = std::move(**bytes);
    }
    return artifacts;
}

}  // namespace lmr::projects
