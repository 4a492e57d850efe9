#include "projects/local_build.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "base/utf8.hpp"
#include "error/report.hpp"
#include "output/spinner.hpp"
#include "platform/atomic_file.hpp"
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"
#include "projects/bundle_archive.hpp"
#include "projects/source_files.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

const char* manager_word(bool pnpm) { return pnpm ? "pnpm" : "npm"; }

bool readable(const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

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

// The value tree of a manifest or lockfile; YAML scalars become texts, which
// is all the reference check looks at.
nlohmann::json yaml_to_json(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Scalar:
            return node.Scalar();
        case YAML::NodeType::Sequence: {
            nlohmann::json array = nlohmann::json::array();
            for (const auto& item : node) array.push_back(yaml_to_json(item));
            return array;
        }
        case YAML::NodeType::Map: {
            nlohmann::json object = nlohmann::json::object();
            for (const auto& member : node) {
                const YAML::Node& key = member.first;
                object[key.IsScalar() ? key.Scalar() : YAML::Dump(key)] = yaml_to_json(member.second);
            }
            return object;
        }
        default:
            return nullptr;
    }
}

Result<nlohmann::json> parse_detection_file(const fs::path& path, const std::string& name) {
    auto bytes = platform::read_file_if_exists(path);
    if (!bytes) return fail(CliError::io("Failed to read " + name, bytes.error()));
    const std::string text = bytes->value_or("");
    if (name.ends_with(".yaml")) {
        try {
            return yaml_to_json(YAML::Load(text));
        } catch (const std::exception& e) {
            return fail(CliError::user_message("Failed to parse " + name + ": " + e.what()));
        }
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(CliError::json("Failed to parse " + name, Cause(e.what())));
    }
}

Result<bool> has_local_dependencies(const fs::path& project_dir, bool pnpm) {
    std::vector<std::string> files = {"package.json"};
    if (pnpm) files.push_back("pnpm-lock.yaml");
    else files.insert(files.end(), {"npm-shrinkwrap.json", "package-lock.json"});
    for (const auto& name : files) {
        if (!readable(project_dir / name)) continue;
        auto value = parse_detection_file(project_dir / name, name);
        if (!value) return fail(std::move(value.error()));
        if (has_local_dependency_reference(*value)) return true;
    }
    const fs::path node_modules = project_dir / "node_modules";
    std::error_code ec;
    if (!fs::is_directory(fs::status(node_modules, ec))) return false;
    fs::path canonical = fs::canonical(node_modules, ec);
    if (ec) return fail(CliError::io("Failed to write output", Cause(ec.message())));
    return node_modules_links_outside(canonical, canonical);
}

Result<void> stage_install_files(const fs::path& project_dir, const fs::path& staging, bool pnpm) {
    auto bytes = platform::read_file_if_exists(project_dir / "package.json");
    if (!bytes) return fail(CliError::io("Failed to read package.json", bytes.error()));
    if (!*bytes) return fail(CliError::io("Failed to read package.json", Cause::from_errno(ENOENT)));
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(**bytes);
    } catch (const nlohmann::json::exception& e) {
        return fail(CliError::json("Failed to parse package.json", Cause(e.what())));
    }
    // The install must not run the project's own lifecycle scripts.
    if (manifest.is_object()) manifest.erase("scripts");
    if (auto written = platform::write_file_atomic(staging / "package.json", manifest.dump()); !written)
        return fail(CliError::io("Failed to stage package.json", written.error()));
    const std::vector<std::string> staged =
        pnpm ? std::vector<std::string>{"pnpm-lock.yaml", "pnpm-workspace.yaml", ".npmrc", ".pnpmfile.cjs"}
             : std::vector<std::string>{"npm-shrinkwrap.json", "package-lock.json", ".npmrc"};
    for (const auto& name : staged) {
        if (!readable(project_dir / name)) continue;
        std::error_code ec;
        fs::copy_file(project_dir / name, staging / name, ec);
        if (ec) return fail(CliError::io("Failed to stage " + name, Cause(ec.message())));
    }
    return {};
}

Result<void> install_production_dependencies(const fs::path& staging, bool pnpm) {
    platform::ProcessSpec spec;
    if (pnpm) {
        spec.argv = {"pnpm", "install", "--prod", "--frozen-lockfile", "--config.enable-global-virtual-store=false",
                     "--config.virtual-store-dir=node_modules/.pnpm"};
        spec.env_overrides = {{"CI", "true"}};
    } else {
        struct stat st {};
        auto regular = [&](const char* name) { return ::stat((staging / name).c_str(), &st) == 0 && S_ISREG(st.st_mode); };
        const bool locked = regular("package-lock.json") || regular("npm-shrinkwrap.json");
        spec.argv = {"npm", locked ? "ci" : "install", "--omit=dev", "--no-audit", "--no-fund"};
    }
    spec.cwd = staging.string();
    spec.in = platform::Stdio::Null;
    const std::string word = manager_word(pnpm);
    auto run = platform::run_process(spec);
    if (!run)
        return fail(CliError::io_with_hint("Failed to install production dependencies with " + word,
                                           "Install " + word + ", or make sure it is available on PATH.", run.error()));
    if (auto killed = killed_by_signal(*run)) return fail(std::move(*killed));
    if (run->exit_code != 0)
        return fail(CliError::project("Production dependency install with " + word + " failed:\n" + captured_output(*run),
                                      "Check the package manager error and ensure production dependencies can be "
                                      "installed in a clean directory before retrying deployment."));
    return {};
}

Result<std::string> pack_with_fresh_install(const OpenedDir& project) {
    const fs::path project_dir = project.at();
    auto pnpm = uses_pnpm(project_dir);
    if (!pnpm) return fail(std::move(pnpm.error()));
    auto staging = platform::TempDirectory::create("lmr-bundle-");
    if (!staging) return fail(CliError::io("Failed to create production dependency directory", staging.error()));
    if (auto r = stage_install_files(project_dir, staging->path(), *pnpm); !r) return fail(std::move(r.error()));
    if (auto r = install_production_dependencies(staging->path(), *pnpm); !r) return fail(std::move(r.error()));
    return pack_bundle_archive(project, staging->path(), false);
}

Result<DeployArtifacts> pack_bundle(output::Console& console, const OpenedDir& project) {
    // The project's files through its descriptor (see OpenedDir::at).
    const fs::path project_dir = project.at();
    std::error_code ec;
    (void)fs::status(project_dir / "dist", ec);
    if (ec) return fail(CliError::api("No dist/ directory found after build.", "Ensure the build produces output in dist/."));
    auto pnpm = uses_pnpm(project_dir);
    if (!pnpm) return fail(std::move(pnpm.error()));
    auto local = has_local_dependencies(project_dir, *pnpm);
    if (!local) return fail(std::move(local.error()));
    Result<std::string> archive;
    if (*local) {
        print_warning(console,
                      "Local or workspace dependencies detected; uploading the existing node_modules, including any dev "
                      "dependencies.");
        archive = pack_bundle_archive(project, project, true);
    } else {
        archive = pack_with_fresh_install(project);
    }
    if (!archive) return fail(std::move(archive.error()));
    return DeployArtifacts{.archive = std::move(*archive), .manifest = std::nullopt, .bundle = true, .is_app = false};
}

}  // namespace

Result<bool> uses_pnpm(const fs::path& project_dir) {
    struct stat st {};
    if (::stat((project_dir / "pnpm-lock.yaml").c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        return fail(CliError::io("Failed to inspect pnpm-lock.yaml", Cause::from_errno(errno)));
    }
    if (!S_ISREG(st.st_mode)) return fail(CliError::user_message("pnpm-lock.yaml must be a file."));
    return true;
}

bool has_local_dependency_reference(const nlohmann::json& value) {
    auto local_text = [](std::string_view text) {
        return text.starts_with("file:") || text.starts_with("link:") || text.starts_with("workspace:");
    };
    if (value.is_string()) return local_text(value.get_ref<const std::string&>());
    if (value.is_array()) {
        for (const auto& item : value)
            if (has_local_dependency_reference(item)) return true;
        return false;
    }
    if (!value.is_object()) return false;
    if (value.contains("workspaces")) return true;
    for (const auto& [name, member] : value.items()) {
        if (local_text(name) || has_local_dependency_reference(member)) return true;
    }
    return false;
}

Result<bool> node_modules_links_outside(const fs::path& canonical_node_modules, const fs::path& directory) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) return fail(CliError::io("Failed to write output", Cause(ec.message())));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        fs::file_status own = fs::symlink_status(path, ec);
        if (ec) return fail(CliError::io("Failed to write output", Cause(ec.message())));
        if (fs::is_symlink(own)) {
            fs::path resolved = fs::canonical(path, ec);
            if (ec) return fail(CliError::io("Failed to write output", Cause(ec.message())));
            if (!is_within_directory(resolved, canonical_node_modules)) return true;
        } else if (fs::is_directory(own)) {
            auto inner = node_modules_links_outside(canonical_node_modules, path);
            if (!inner || *inner) return inner;
        }
    }
    if (ec) return fail(CliError::io("Failed to write output", Cause(ec.message())));
    return false;
}

Result<DeployArtifacts> build_local_bundle(output::Console& console, const OpenedDir& project) {
    auto building = output::start_spinner(console, "Building locally...");
    auto pnpm = uses_pnpm(project.at());
    Result<void> built = pnpm ? run_build(project, *pnpm) : Result<void>(fail(std::move(pnpm.error())));
    if (!built) {
        building.finish_and_clear();
        return fail(std::move(built.error()));
    }
    building.finish_with_message("Building locally...");
    auto packing = output::start_spinner(console, "Packing bundle...");
    auto artifacts = pack_bundle(console, project);
    if (!artifacts) {
        packing.finish_and_clear();
        return artifacts;
    }
    packing.finish_with_message("Packing bundle...");
    const fs::path manifest = project.at("dist/manifest.json");
    if (readable(manifest)) {
        auto bytes = platform::read_file_if_exists(manifest);
        if (!bytes || !*bytes) {
            Cause cause = bytes ? Cause::from_errno(ENOENT) : bytes.error();
            const fs::path shown = project.path / "dist" / "manifest.json";
            return fail(CliError::io("Failed to read " + to_utf8_lossy(shown.string()), std::move(cause)));
        }
        artifacts->manifest = std::move(**bytes);
    }
    return artifacts;
}

}  // namespace lmr::projects
