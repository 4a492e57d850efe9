/*
 * Turns the text given for a template into an archive URL and, where one is named, a folder inside
 * that archive. Text beginning with the web address is read as a repository URL, while other text
 * without "://" is looked up as a recipe ID in the downloaded catalogue. A tree URL does not show
 * where its ref ends and its folder begins, so a first reading takes one segment as the ref, and
 * HEAD probes then look for longer branch or tag names. Completion works from the cache that a
 * catalogue download fills. The archive itself is not fetched here.
 */
#include "projects/worker_templates.hpp"

#include <array>
#include <chrono>
#include <cstdint>

#include "api/status_text.hpp"
#include "base/hex.hpp"
#include "base/test_settings.hpp"
#include "base/utf8.hpp"
#include "completions/id_caches.hpp"
#include "output/spinner.hpp"
#include "output/visible_controls.hpp"

namespace lmr::projects {

namespace {

constexpr std::string_view kCatalogPath = "/makelumora/lumora-cookbook/main/catalog.json";
constexpr std::string_view kCookbookOwner = "makelumora";
constexpr std::string_view kCookbookRepo = "lumora-cookbook";
constexpr std::string_view kNetworkHint = "Check your network connectivity and try again.";
constexpr auto kProbeTimeout = std::chrono::seconds(5);
// A long tree URL has many readings; only this many probes are open at once.
constexpr std::size_t kProbesInFlight = 8;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Empty text passes, so callers that need a name test for emptiness themselves.
bool only_chars(std::string_view text, std::string_view extra) {
    for (char c : text) {
        if (!is_ascii_alnum(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::string ready_id_hint() {
    return "Use a ready Worker ID from lumora-cookbook/catalog.json, such as " + std::string(kDefaultWorkerTemplate) + ".";
}

CliError invalid_url(const CodeHost& host) {
    return CliError::user("Invalid GitHub worker template URL.", "Use " + host.web_url + "/<owner>/<repo> or " +
                                                                     host.web_url + "/<owner>/<repo>/tree/<ref>/<path>.");
}

// Gives at least one part and keeps empty ones: "a//b" gives "a", "" and "b", and "" gives one
// empty part. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_slash(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto slash = text.find('/');
        parts.push_back(text.substr(0, slash));
        if (slash == std::string_view::npos) return parts;
        text.remove_prefix(slash + 1);
    }
}

// Undoes split_slash exactly, empty parts included; no parts give an empty string.
std::string join_slash(std::span<const std::string_view> parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

// Non-empty, no leading or trailing "/", no "\", only plain names: no ".."
// anywhere and no "." first.
bool is_valid_template_path(std::string_view path) {
    // "a/./b" and "a//b" pass, while "./a" and "a/../b" are refused. Since a leading "/" is
    // refused here, the first part looked at below is never empty.
    if (path.empty() || path.front() == '/' || path.back() == '/' || path.find('\\') != std::string_view::npos) return false;
    bool first = true;
    for (auto part : split_slash(path)) {
        if (part == "..") return false;
        if (first && part == ".") return false;
        if (!part.empty()) first = false;
    }
    return true;
}

// The parts of a repository URL after the web address.
struct RepositoryUrl {
    std::string owner;
    std::string repo;
    // The segments after "tree": the ref and the folder, not yet told apart.
    std::vector<std::string_view> tail;
};

// Checks form only, without the network. After the web address, "o/r/tree/main/a/b" gives owner
// "o", repo "r" and the tail "main", "a", "b"; "o/r" leaves the tail empty. The tail holds views
// into `url`, so the result must not outlive that text.
Result<RepositoryUrl> read_repository_url(const CodeHost& host, std::string_view url) {
    if (url.find_first_of("?#") != std::string_view::npos) return fail(invalid_url(host));
    // Relies on `url` beginning with the web address and "/"; for text shorter than that, substr
    // would throw.
    std::string_view rest = url.substr(host.web_url.size() + 1);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    auto segments = split_slash(rest);
    if (segments.size() < 2) return fail(invalid_url(host));
    RepositoryUrl out;
    out.owner = std::string(segments[0]);
    std::string_view repo = segments[1];
    // A repository called just ".git" becomes empty here and is refused by the name test below.
    if (repo.size() >= 4 && repo.ends_with(".git")) repo.remove_suffix(4);
    out.repo = std::string(repo);
    for (const auto& name : {std::string_view(out.owner), std::string_view(out.repo)}) {
        if (name.empty() || !only_chars(name, "-._")) return fail(invalid_url(host));
    }
    if (segments.size() == 2) return out;
    // Five segments are owner, repo, "tree", a ref and at least one folder part, so
    // "o/r/tree/main" with no folder is refused. A tail that is filled therefore has two segments
    // or more.
    if (segments.size() < 5 || segments[2] != "tree") return fail(invalid_url(host));
    out.tail.assign(segments.begin() + 3, segments.end());
    // Only the first segment is certain to belong to the ref, so it alone gets this character
    // test. Those after it may be ref or folder and are held to the folder rule.
    if (out.tail[0].empty() || !only_chars(out.tail[0], "-.@_")) return fail(invalid_url(host));
    if (!is_valid_template_path(join_slash(std::span(out.tail).subspan(1)))) return fail(invalid_url(host));
    return out;
}

// One question to the archive host: do the first `k` tail segments name a branch (`heads`) or else
// a tag? `pending` is filled only while the request is in flight, so an empty one means either not
// yet sent or finished.
struct Probe {
    std::size_t k = 0;
    bool heads = true;
    std::string url;
    std::optional<api::PendingReply> pending;
    // Filled when it has finished: found, or the error it ended with.
    std::optional<Result<bool>> outcome;
};

Result<bool> probe_outcome(api::HttpStep<api::Response> reply) {
    if (!reply) {
        return fail(CliError::http("Failed to resolve GitHub template ref", std::string(kNetworkHint),
                                   std::move(reply.error().cause)));
    }
    const auto status = reply->status();
    // A missing ref is an ordinary "no". Other unsuccessful statuses leave open whether the ref
    // exists, so they become errors instead of counting as absent.
    if (status == 404) return false;
    if (reply->success()) return true;
    return fail(CliError::api_status("Failed to resolve GitHub template ref (HTTP " + api::status_text(status) + ")",
                                     std::string(kNetworkHint), status));
}

// Sends every probe, at most kProbesInFlight at a time, and waits for all.
void run_probes(const api::HttpClient& http, std::vector<Probe>& probes) {
    // `next` is the first probe not yet sent, and `in_flight` stays equal to `next - finished`. On
    // return every probe has its outcome, which resolve_tree_ref relies on when it dereferences
    // them.
    std::size_t next = 0, finished = 0, in_flight = 0;
    while (finished < probes.size()) {
        while (in_flight < kProbesInFlight && next < probes.size()) {
            probes[next].pending.emplace(http.start(api::Request("HEAD", probes[next].url)));
            ++next;
            ++in_flight;
        }
        const bool waited = api::wait_for_transfers({}, std::chrono::milliseconds(100)).has_value();
        for (auto& probe : probes) {
            if (!probe.pending) continue;
            // Should the loop itself fail, the oldest probe is waited for
            // outright so that the loop still moves on.
            if (!probe.pending->ready() && waited) continue;
            // The outcome is taken before `pending` is cleared, because the reply is reached
            // through it. Clearing it makes later rounds pass over this probe.
            probe.outcome = probe_outcome(probe.pending->wait());
            probe.pending.reset();
            ++finished;
            --in_flight;
            // One blocking wait per round is enough: `finished` has grown, and the freed slot can
            // be refilled before the next round.
            if (!waited) break;
        }
    }
}

// Settles where the ref ends by taking the longest prefix of the tail that exists as a branch or
// tag. For the tail "feature", "login", "app" it asks for "feature/login" and "feature/login/app",
// each as branch and as tag, so four probes. If only "feature/login" exists, the folder is "app".
Result<TemplateArchive> resolve_tree_ref(const EnvVars& env, const CodeHost& host, const RepositoryUrl& repository,
                                         TemplateArchive first_reading) {
    const auto& tail = repository.tail;
    std::vector<Probe> probes;
    // Starts at two because a ref of one segment is what `first_reading` already holds.
    for (std::size_t k = 2; k <= tail.size(); ++k) {
        const std::string candidate = join_slash(std::span(tail).first(k));
        for (bool heads : {true, false}) {
            Probe probe;
            probe.k = k;
            probe.heads = heads;
            probe.url = host.archive_url + "/" + repository.owner + "/" + repository.repo + "/tar.gz/refs/" +
                        (heads ? "heads/" : "tags/") + encode_path_parts(candidate);
            probes.push_back(std::move(probe));
        }
    }
    auto http = api::HttpClient::build(env, std::chrono::duration_cast<std::chrono::milliseconds>(kProbeTimeout));
    run_probes(http, probes);
    // Candidate order decides which failure is told, whatever else was found.
    for (auto& probe : probes) {
        if (!*probe.outcome) return fail(std::move(probe.outcome->error()));
    }
    const Probe* winner = nullptr;
    for (const auto& probe : probes) {
        // The first star opens the optional and the second the Result. Reading the bool is allowed
        // because the loop above has returned on any error.
        if (!**probe.outcome) continue;
        // Strictly greater, so at equal length the earlier probe stays. Branches are queued before
        // tags, so a branch wins over a tag of the same name.
        if (!winner || probe.k > winner->k) winner = &probe;
    }
    // No longer ref was found, so the first segment stands as the ref, without having been probed
    // itself.
    if (!winner) return first_reading;
    std::optional<std::string> path;
    // When the ref takes up the whole tail, the path stays unset and the template is the whole
    // repository.
    if (winner->k < tail.size()) {
        path = join_slash(std::span(tail).subspan(winner->k));
        // The end of a valid path need not be valid. With the tail "main", "a", ".", "b" the
        // folder "a/./b" passed earlier, but a ref "main/a" leaves "./b", which is refused.
        if (!is_valid_template_path(*path)) return fail(invalid_url(host));
    }
    // The full "refs/heads/" or "refs/tags/" name keeps the choice between a branch and a tag of
    // the same name in the archive URL.
    const std::string ref = std::string("refs/") + (winner->heads ? "heads/" : "tags/") +
                            join_slash(std::span(tail).first(winner->k));
    return github_archive_url(host, repository.owner, repository.repo, ref, std::move(path));
}

}  // namespace

CodeHost code_host(const EnvVars& env) {
    // Tests point their build of the program at a fake code host on loopback.
    auto base = [&](std::string_view setting, std::string_view real) {
        if (auto url = test_setting(env, setting)) return *url;
        return std::string(real);
    };
    return CodeHost{
        base("LMR_TEST_CODE_HOST_RAW_URL", "https://raw.githubusercontent.com"),
        base("LMR_TEST_CODE_HOST_WEB_URL", "https://github.com"),
        base("LMR_TEST_CODE_HOST_ARCHIVE_URL", "https://codeload.github.com"),
    };
}

std::string encode_path_parts(std::string_view path) {
    std::string out;
    bool first = true;
    for (auto part : split_slash(path)) {
        if (!first) out += '/';
        first = false;
        // The dots of ".." are escaped, while "v1.2" keeps its dot because the part holds other
        // characters too.
        const bool dots_only = !part.empty() && part.find_first_not_of('.') == std::string_view::npos;
        for (char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            if (!dots_only && (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~')) {
                out += c;
            } else {
                append_percent_escape(out, byte);
            }
        }
    }
    return out;
}

// Owner and repo go into the URL as they stand, so they must already be plain names;
// read_repository_url sees to that for names from a URL. The folder is carried beside the URL and
// is not part of it.
TemplateArchive github_archive_url(const CodeHost& host, std::string_view owner, std::string_view repo,
                                   std::string_view ref, std::optional<std::string> template_path) {
    return TemplateArchive{host.web_url + "/" + std::string(owner) + "/" + std::string(repo) + "/archive/" +
                               encode_path_parts(ref) + ".tar.gz",
                           std::move(template_path)};
}

// The reading without probes: no tail means the ref "HEAD" and no folder, and the tail "main",
// "a", "b" means the ref "main" and the folder "a/b".
Result<TemplateArchive> parse_github_template_url(const CodeHost& host, std::string_view url) {
    auto repository = read_repository_url(host, url);
    if (!repository) return std::unexpected(std::move(repository.error()));
    if (repository->tail.empty()) return github_archive_url(host, repository->owner, repository->repo, "HEAD", std::nullopt);
    return github_archive_url(host, repository->owner, repository->repo, repository->tail[0],
                              join_slash(std::span(repository->tail).subspan(1)));
}

Result<records::CookbookCatalog> resolve_cookbook_template(output::Console& console, const EnvVars& env,
                                                           const CodeHost& host) {
    auto spinner = output::start_spinner(console, "Resolving cookbook template...");
    // Every failure below returns through this, so the spinner is cleared before the error is
    // handed back.
    auto failed = [&](CliError error) {
        spinner.finish_and_clear();
        return fail(std::move(error));
    };
    auto http = api::HttpClient::build(env);
    auto reply = http.send(api::Request("GET", host.raw_url + std::string(kCatalogPath)));
    if (!reply) {
        return failed(CliError::http("Failed to download lumora-cookbook catalog", std::string(kNetworkHint),
                                     std::move(reply.error().cause)));
    }
    if (!reply->success()) {
        return failed(CliError::api("Failed to download lumora-cookbook catalog (HTTP " + api::status_text(reply->status()) + ")",
                                    std::string(kNetworkHint)));
    }
    auto body = reply->bytes();
    if (!body) {
        return failed(CliError::http("Failed to read lumora-cookbook catalog", std::string(kNetworkHint),
                                     std::move(body.error().cause)));
    }
    auto catalog = records::read<records::CookbookCatalog>(*body);
    if (!catalog) return failed(CliError::json("Failed to parse lumora-cookbook catalog", Cause(catalog.error().message)));
    // Reached only once the body has parsed, so a failed download or unreadable catalogue leaves
    // the cache as it was. The version is not checked yet, which is why readers of the cache must
    // check it.
    completions::save_cookbook_catalog_cache(completions::cookbook_catalog_cache_path(env), *catalog);
    spinner.finish_with_message("Cookbook template resolved");
    return std::move(*catalog);
}

Result<TemplateArchive> find_catalog_template(const CodeHost& host, const records::CookbookCatalog& catalog,
                                              std::string_view id) {
    // Checked before any recipe is looked at, so an unsupported catalogue is reported as such and
    // not as a missing template.
    if (catalog.version != 1) {
        return fail(CliError::user("Unsupported lumora-cookbook catalog version " + std::to_string(catalog.version) + ".",
                                   "Update lmr and try again."));
    }
    const records::CookbookRecipe* recipe = nullptr;
    // Should an ID occur twice, the first recipe counts, even if only a later one is ready.
    for (const auto& candidate : catalog.recipes) {
        if (candidate.id == id) {
            recipe = &candidate;
            break;
        }
    }
    const std::string quoted = output::in_single_quotes(id);
    if (!recipe) return fail(CliError::user("Worker template " + quoted + " was not found in lumora-cookbook.", ready_id_hint()));
    if (!recipe->kind.starts_with("worker-")) return fail(CliError::user("Recipe " + quoted + " is not a Worker template.", ready_id_hint()));
    if (recipe->status != "ready") {
        return fail(CliError::user("Worker template " + quoted + " is not ready.",
                                   "Choose another ready Worker ID from lumora-cookbook/catalog.json."));
    }
    // The path comes from downloaded data, so it is held to the same rule as a folder in a URL.
    if (!is_valid_template_path(recipe->path)) {
        return fail(CliError::user("Worker template " + quoted + " has an invalid path in lumora-cookbook.",
                                   "Update lmr and try again."));
    }
    return github_archive_url(host, kCookbookOwner, kCookbookRepo, "main", recipe->path);
}

Result<TemplateArchive> resolve_template_argument(output::Console& console, const EnvVars& env, const CodeHost& host,
                                                  const std::optional<std::string>& template_text) {
    const std::string id = template_text && !template_text->empty() ? *template_text : std::string(kDefaultWorkerTemplate);
    // The closing "/" keeps a longer host name that merely begins like the web address from
    // matching; such text goes on to the "://" refusal.
    const std::string web_prefix = host.web_url + "/";
    if (id.starts_with(web_prefix)) {
        // Read here as well as inside parse_github_template_url because the probes need the
        // separate tail segments. Their views point into `id`, which lives until this function
        // returns.
        auto repository = read_repository_url(host, id);
        if (!repository) return std::unexpected(std::move(repository.error()));
        auto first_reading = parse_github_template_url(host, id);
        // A plain repository URL has an empty tail and so nothing to probe.
        if (!first_reading || repository->tail.size() < 2) return first_reading;
        return resolve_tree_ref(env, host, *repository, std::move(*first_reading));
    }
    // Must come before the character test, which would refuse the ":" and report a foreign URL as
    // an invalid ID.
    if (id.find("://") != std::string::npos) {
        return fail(CliError::user("Worker templates must use a public GitHub URL.",
                                   "Use " + host.web_url + "/<owner>/<repo> or a lumora-cookbook template ID such as " +
                                       std::string(kDefaultWorkerTemplate) + "."));
    }
    // Tested before the download, so a malformed ID costs no request.
    if (id.empty() || !only_chars(id, "_-")) return fail(CliError::user("Invalid lumora-cookbook Worker template ID.", ready_id_hint()));
    auto catalog = resolve_cookbook_template(console, env, host);
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    return find_catalog_template(host, *catalog, id);
}

// Reports no errors: unsuitable text, a cache that gives no catalogue or another catalogue version
// simply yields no candidates. An empty `current` matches every ready worker recipe.
std::vector<cli::Candidate> complete_worker_template_ids(const EnvVars& env, std::string_view current) {
    std::vector<cli::Candidate> out;
    if (!is_valid_utf8(current) || current.find("://") != std::string_view::npos) return out;
    auto catalog = completions::load_cookbook_catalog_cache(env);
    if (!catalog || catalog->version != 1) return out;
    for (const auto& recipe : catalog->recipes) {
        // The same kind and status tests as in find_catalog_template, so IDs it would refuse on
        // those grounds are not offered.
        if (recipe.kind.starts_with("worker-") && recipe.status == "ready" && recipe.id.starts_with(current))
            out.push_back({recipe.id, "lumora-cookbook Worker template"});
    }
    return out;
}

bool has_invalid_branch_char(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20
        // without this cast.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080 to U+009F: C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            // Both bytes are needed to decide: C2 85 is a control character, but C2 A3 is a
            // printable sign. A byte from 80 to 9F alone proves nothing, since it also ends other
            // characters, such as C3 80.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
        if (std::string_view(" ~^:?*[\\").find(text[i]) != std::string_view::npos) return true;
        ++i;
    }
    return false;
}

}  // namespace lmr::projects
