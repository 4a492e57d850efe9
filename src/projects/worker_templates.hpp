// Where a new project's template comes from: a template ID of the cookbook
// catalogue, or a public repository (or a folder of one) on the code host.
// Either way the result is the address of a tar.gz archive of a repository
// at a ref, and the folder inside it that holds the template.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.hpp"
#include "base/env.hpp"
#include "cli/arg.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "records/workers.hpp"

namespace lmr::projects {

// The code host's three bases, each "https://" and a host: raw files (the
// catalogue), the web (repository and archive URLs) and the archive host
// (the ref probes).
struct CodeHost {
    std::string raw_url;
    std::string web_url;
    std::string archive_url;
};

// The real code host; the test build of the program lets each base be
// replaced whole.
CodeHost code_host(const EnvVars& env);

struct TemplateArchive {
    std::string url;
    // The folder inside the repository, "/"-separated; none for the whole.
    std::optional<std::string> template_path;
};

// The template ID used when none is given, also quoted as the example of a
// ready template in hints.
inline constexpr std::string_view kDefaultWorkerTemplate = "workers-default";

// The `--template` text (absent or empty: the default template) as an
// archive: a repository URL read (and a tree URL's ref probed), or a
// template ID looked up in the downloaded catalogue.
Result<TemplateArchive> resolve_template_argument(output::Console& console, const EnvVars& env, const CodeHost& host,
                                                  const std::optional<std::string>& template_text);

// Downloads and reads the catalogue, with a spinner; refreshes its cache.
Result<records::CookbookCatalog> resolve_cookbook_template(output::Console& console, const EnvVars& env,
                                                           const CodeHost& host);
Result<TemplateArchive> find_catalog_template(const CodeHost& host, const records::CookbookCatalog& catalog,
                                              std::string_view id);
// Reads a repository URL that begins with the web address and "/".
Result<TemplateArchive> parse_github_template_url(const CodeHost& host, std::string_view url);
// "{web}/{owner}/{repo}/archive/{ref}.tar.gz", each "/"-part of the ref
// percent-encoded.
TemplateArchive github_archive_url(const CodeHost& host, std::string_view owner, std::string_view repo,
                                   std::string_view ref, std::optional<std::string> template_path);

// Each "/"-separated part of `path` with the bytes outside letters, digits
// and "-._~" percent-encoded, and a part made only of dots encoded whole, so
// that no part can be read as a dot segment.
std::string encode_path_parts(std::string_view path);

// The ready worker templates of the cached catalogue whose IDs begin with
// `current`; never touches the network.
std::vector<cli::Candidate> complete_worker_template_ids(const EnvVars& env, std::string_view current);

// A control character, a space or one of "~^:?*[\".
bool has_invalid_branch_char(std::string_view text);

}  // namespace lmr::projects
