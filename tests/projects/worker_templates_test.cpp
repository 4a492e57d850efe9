// Template sources: repository URLs read as the code host lays them out, the
// ref of a tree URL probed on a fake archive host, catalogue look-ups, the
// catalogue cache and the completion that reads it.
#include "projects/worker_templates.hpp"

#include <gtest/gtest.h>

#include <set>

#include "completions/id_caches.hpp"
#include "fake_service.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

// Checks how a template argument, either a repository URL or a catalogue ID, becomes an archive
// URL plus an optional folder inside that archive. The first tests call the parsing, encoding and
// look-up functions directly with the fixed addresses below, so they need no server. The
// TemplateHost tests go through resolve_template_argument against a fake service, where refs are
// probed with HEAD requests and the catalogue is fetched with GET. Its last test also follows the
// catalogue from the download into the cache file and on to the completion.
const CodeHost kHost{"https://raw.example", "https://code.example", "https://archive.example"};

TEST(TemplateUrls, RepositoryUrlsReadOrRefused) {
    struct Case {
        std::string url;
        std::string archive;  // empty: refused
        std::optional<std::string> path;
    };
    const std::string web = kHost.web_url;
    // Trailing slashes and a .git suffix are dropped, but owner/.git leaves no repository name and
    // is refused. A tree URL needs both a ref and a folder. The ref is percent-encoded (@ becomes
    // %40), while the folder stays as written, double slash included. A dot part is refused at the
    // front of the folder (./x) and kept further in (a/./b).
    const Case cases[] = {
        {web + "/owner/repo", web + "/owner/repo/archive/HEAD.tar.gz", std::nullopt},
        {web + "/owner/repo///", web + "/owner/repo/archive/HEAD.tar.gz", std::nullopt},
        {web + "/owner/repo.git", web + "/owner/repo/archive/HEAD.tar.gz", std::nullopt},
        {web + "/o.w_n-er/re.po", web + "/o.w_n-er/re.po/archive/HEAD.tar.gz", std::nullopt},
        {web + "/owner/.git", "", std::nullopt},
        {web + "/owner", "", std::nullopt},
        {web + "/owner/repo/tree", "", std::nullopt},
        {web + "/owner/repo/tree/main", "", std::nullopt},
        {web + "/owner/repo/blob/main/x", "", std::nullopt},
        {web + "/owner/repo?tab=readme", "", std::nullopt},
        {web + "/owner/repo#top", "", std::nullopt},
        {web + "/own er/repo", "", std::nullopt},
        {web + "/owner/repo/tree/main/../x", "", std::nullopt},
        {web + "/owner/repo/tree/main/./x", "", std::nullopt},
        {web + "/owner/repo/tree/main/a\\b", "", std::nullopt},
        {web + "/owner/repo/tree/ma~in/x", "", std::nullopt},
        // Only the first probe-free reading: ref then folder.
        {web + "/owner/repo/tree/v1.0@x/templates//basic", web + "/owner/repo/archive/v1.0%40x.tar.gz",
         "templates//basic"},
        {web + "/owner/repo/tree/main/a/./b", web + "/owner/repo/archive/main.tar.gz", "a/./b"},
    };
    for (const auto& c : cases) {
        auto got = parse_github_template_url(kHost, c.url);
        if (c.archive.empty()) {
            ASSERT_FALSE(got) << c.url;
            EXPECT_EQ(got.error().message(), "Invalid GitHub worker template URL.");
            EXPECT_EQ(got.error().hint(), "Use " + web + "/<owner>/<repo> or " + web + "/<owner>/<repo>/tree/<ref>/<path>.");
            continue;
        }
        ASSERT_TRUE(got) << c.url << ": " << got.error().message();
        EXPECT_EQ(got->url, c.archive) << c.url;
        EXPECT_EQ(got->template_path, c.path) << c.url;
    }
}

TEST(TemplateUrls, OtherAddressesAndIdsRefusedBeforeAnyRequest) {
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    // The address has to begin exactly as web_url does: another scheme, upper-case HTTPS and
    // another host are turned down with the same message.
    for (std::string text : {"http://code.example/owner/repo", "HTTPS://code.example/owner/repo", "https://other.example/o/r"}) {
        auto got = resolve_template_argument(console, env, kHost, text);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error().message(), "Worker templates must use a public GitHub URL.");
        EXPECT_EQ(got.error().hint(),
                  "Use https://code.example/<owner>/<repo> or a lumora-cookbook template ID such as workers-default.");
    }
    // Text without a scheme is taken as a catalogue ID, so sl/ash is judged by its characters and
    // gets the ID message, not the URL one.
    for (std::string text : {"has space", "dot.ted", "sl/ash"}) {
        auto got = resolve_template_argument(console, env, kHost, text);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "Invalid lumora-cookbook Worker template ID.");
        EXPECT_EQ(got.error().hint(), "Use a ready Worker ID from lumora-cookbook/catalog.json, such as workers-default.");
    }
}

TEST(TemplateUrls, EncodedRefPartsCannotClimb) {
    EXPECT_EQ(encode_path_parts("refs/heads/feature/x"), "refs/heads/feature/x");
    // A part that is exactly one or two dots has them written as %2E, so it cannot act as a step
    // in the path. Slashes between parts stay, and so do the dots inside v1.0.
    EXPECT_EQ(encode_path_parts("a/../b/./c"), "a/%2E%2E/b/%2E/c");
    EXPECT_EQ(encode_path_parts("x#y%z?w"), "x%23y%25z%3Fw");
    EXPECT_EQ(encode_path_parts("v1.0"), "v1.0");
}

TEST(TemplateCatalog, LookUpChecksInOrder) {
    // basic is listed twice, and the first entry wins. both fails on kind and on status but gets
    // the kind message, so kind is checked before status. later differs from ready by one capital
    // letter, which is enough to refuse it. climb passes both checks and fails on its path.
    records::CookbookCatalog catalog{1,
                                     {{"basic", "workers/basic", "worker-ts", "ready"},
                                      {"tool", "x", "worker", "ready"},
                                      {"both", "x", "app-ts", "draft"},
                                      {"later", "x", "worker-ts", "Ready"},
                                      {"climb", "../x", "worker-ts", "ready"},
                                      {"basic", "second", "worker-ts", "ready"}}};
    auto found = find_catalog_template(kHost, catalog, "basic");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->url, "https://code.example/makelumora/lumora-cookbook/archive/main.tar.gz");
    EXPECT_EQ(found->template_path, "workers/basic");

    struct Case {
        std::string id, message, hint;
    };
    const std::string ready_hint = "Use a ready Worker ID from lumora-cookbook/catalog.json, such as workers-default.";
    for (const auto& c : std::vector<Case>{
             {"none", "Worker template 'none' was not found in lumora-cookbook.", ready_hint},
             {"tool", "Recipe 'tool' is not a Worker template.", ready_hint},
             {"both", "Recipe 'both' is not a Worker template.", ready_hint},
             {"later", "Worker template 'later' is not ready.", "Choose another ready Worker ID from lumora-cookbook/catalog.json."},
             {"climb", "Worker template 'climb' has an invalid path in lumora-cookbook.", "Update lmr and try again."},
         }) {
        auto got = find_catalog_template(kHost, catalog, c.id);
        ASSERT_FALSE(got) << c.id;
        EXPECT_EQ(got.error().message(), c.message);
        EXPECT_EQ(got.error().hint(), c.hint);
    }
    // basic was found above and is refused now, so the version counts even where the recipe itself
    // is fine.
    catalog.version = 2;
    EXPECT_EQ(find_catalog_template(kHost, catalog, "basic").error().message(), "Unsupported lumora-cookbook catalog version 2.");
}

TEST(TemplateCatalog, BranchCharacters) {
    for (std::string ok : {"main", "feature/x", "caf\xC3\xA9", "release-1.lock"}) EXPECT_FALSE(has_invalid_branch_char(ok)) << ok;
    // The bytes C2 85 are the UTF-8 form of the control character U+0085, while C3 A9 above is an
    // ordinary letter: characters are judged, not single bytes.
    for (std::string bad : {"a b", "a~b", "a\tb", "a^b", "a:b", "a?b", "a*b", "a[b", "a\\b", "a\x7F", "a\xC2\x85"})
        EXPECT_TRUE(has_invalid_branch_char(bad)) << bad;
}

class TemplateHost : public ::testing::Test {
protected:
    // The catalogue cache lies under LUMORA_HOME, so a temporary directory keeps a test from
    // reading a cache left by another run.
    TemplateHost() { env.set("LUMORA_HOME", home.path().string()); }

    // One service plays the three hosts, and the prefixes raw, web and archive keep their requests
    // apart.
    CodeHost host() const { return {svc.base_url() + "/raw", svc.base_url() + "/web", svc.base_url() + "/archive"}; }
    Result<TemplateArchive> resolve(std::optional<std::string> text) { return resolve_template_argument(console, env, host(), text); }
    // Answers the probes of the refs in `found` with 200, `failing` with 500, others 404.
    void refs(std::set<std::string> found, std::set<std::string> failing = {}) {
        // Sets the answers to the four probes that tree/feature/a/b leads to. A further call
        // replaces them, which lets one test go through several states of the repository. A name
        // in both sets is answered with 200.
        for (std::string kind : {"heads", "tags"}) {
            for (std::string ref : {"feature/a", "feature/a/b"}) {
                const std::string name = kind + "/" + ref;
                int status = found.count(name) ? 200 : failing.count(name) ? 500 : 404;
                svc.on("HEAD", "/archive/o/r/tar.gz/refs/" + name, e2e::Reply::text("", status));
            }
        }
    }

    e2e::FakeService svc;
    testing::TempDir home;
    MapEnv env;
    output::StringSink out, err;
    // Built from out, err and env, so it has to be declared after them.
    output::Console console{out, err, false, env};
};

TEST_F(TemplateHost, TreeUrlRefsProbedLongestBranchFirst) {
    const std::string url = svc.base_url() + "/web/o/r/tree/feature/a/b";
    refs({"tags/feature/a"});
    auto tag = resolve(url);
    ASSERT_TRUE(tag) << tag.error().message();
    EXPECT_EQ(tag->url, svc.base_url() + "/web/o/r/archive/refs/tags/feature/a.tar.gz");
    EXPECT_EQ(tag->template_path, "b");
    // The URL can be read as ref feature/a/b, as feature/a with folder b, or as feature with
    // folder a/b. The two longer readings, each tried as branch and as tag, make four probes. The
    // shortest is not probed; it is what remains when the others miss.
    EXPECT_EQ(svc.requests().size(), 4u);
    for (const auto& request : svc.requests()) EXPECT_EQ(request.method, "HEAD");

    // The longest ref wins, and a branch goes before a tag of the same name. feature/a/b uses up
    // the rest of the URL, so no folder is left.
    refs({"heads/feature/a", "tags/feature/a/b", "heads/feature/a/b"});
    auto longest = resolve(url);
    EXPECT_EQ(longest->url, svc.base_url() + "/web/o/r/archive/refs/heads/feature/a/b.tar.gz");
    EXPECT_EQ(longest->template_path, std::nullopt);

    refs({});
    auto none = resolve(url);
    EXPECT_EQ(none->url, svc.base_url() + "/web/o/r/archive/feature.tar.gz");
    EXPECT_EQ(none->template_path, "a/b");

    // A failing probe decides, even though another found the ref.
    refs({"heads/feature/a/b"}, {"tags/feature/a"});
    auto failed = resolve(url);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Failed to resolve GitHub template ref (HTTP 500 Internal Server Error)");
    EXPECT_EQ(failed.error().hint(), "Check your network connectivity and try again.");
    EXPECT_EQ(failed.error().exit_code(), 5);
}

TEST_F(TemplateHost, ManyReadingsOfALongTreeUrlAllProbed) {
    std::string url = svc.base_url() + "/web/o/r/tree/t";
    for (int i = 0; i < 12; ++i) url += "/p" + std::to_string(i);
    auto got = resolve(url);
    ASSERT_TRUE(got) << got.error().message();
    // Thirteen parts after tree give twelve readings longer than t alone, each probed as branch
    // and as tag: 24 requests. None is found, so the ref is t and the other twelve parts are the
    // folder.
    EXPECT_EQ(svc.requests().size(), 24u);
    EXPECT_EQ(got->template_path, "p0/p1/p2/p3/p4/p5/p6/p7/p8/p9/p10/p11");
}

TEST_F(TemplateHost, CatalogueDownloadedCachedAndCompleted) {
    // Completion works from the cache, so before the first download it offers nothing.
    EXPECT_TRUE(complete_worker_template_ids(env, "").empty());
    const std::string catalog =
        R"({"version":1,"extra":true,"recipes":[{"id":"workers-default","path":"workers/default","kind":"worker-ts","status":"ready","title":"x"},)"
        R"({"id":"workers-sync","path":"workers/sync","kind":"worker-ts","status":"ready"},)"
        R"({"id":"apps-x","path":"apps/x","kind":"app","status":"ready"},{"id":"workers-wip","path":"w","kind":"worker-ts","status":"draft"}]})";
    svc.on("GET", "/raw/makelumora/lumora-cookbook/main/catalog.json", e2e::Reply::json(catalog));
    // No argument and an empty one both select workers-default.
    for (std::optional<std::string> text : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto got = resolve(text);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->url, svc.base_url() + "/web/makelumora/lumora-cookbook/archive/main.tar.gz");
        EXPECT_EQ(got->template_path, "workers/default");
    }
    auto cache = completions::cookbook_catalog_cache_path(env);
    ASSERT_TRUE(cache);
    EXPECT_EQ(*cache, home.path() / "cache" / "workers" / "cookbook-catalog.json");
    // The cache is not a plain copy of the reply: extra and title are gone, while drafts and other
    // kinds of recipe are kept in their order.
    EXPECT_EQ(testing::TempDir::read(home.path() / "cache/workers/cookbook-catalog.json"),
              R"({"version":1,"recipes":[{"id":"workers-default","path":"workers/default","kind":"worker-ts","status":"ready"},)"
              R"({"id":"workers-sync","path":"workers/sync","kind":"worker-ts","status":"ready"},)"
              R"({"id":"apps-x","path":"apps/x","kind":"app","status":"ready"},{"id":"workers-wip","path":"w","kind":"worker-ts","status":"draft"}]})");
    auto all = complete_worker_template_ids(env, "");
    // Two of the four recipes qualify: apps-x is of another kind and workers-wip is a draft.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].value, "workers-default");
    EXPECT_EQ(all[0].help, "lumora-cookbook Worker template");
    EXPECT_EQ(all[1].value, "workers-sync");
    EXPECT_EQ(complete_worker_template_ids(env, "workers-s").size(), 1u);
    EXPECT_TRUE(complete_worker_template_ids(env, "https://").empty());

    // A failed look-up still refreshed the cache.
    auto missing = resolve("nope");
    EXPECT_EQ(missing.error().message(), "Worker template 'nope' was not found in lumora-cookbook.");

    // The body {} has no recipes either, so the HTTP message shows that the status is looked at
    // before the body is parsed.
    svc.on("GET", "/raw/makelumora/lumora-cookbook/main/catalog.json", e2e::Reply::json("{}", 404));
    auto status = resolve(std::nullopt);
    EXPECT_EQ(status.error().message(), "Failed to download lumora-cookbook catalog (HTTP 404 Not Found)");
    EXPECT_EQ(status.error().exit_code(), 5);
    // The version is supported but recipes is missing, which counts as a parse failure with exit
    // code 1, apart from the 5 of a failed download.
    svc.on("GET", "/raw/makelumora/lumora-cookbook/main/catalog.json", e2e::Reply::json(R"({"version":1})"));
    auto broken = resolve(std::nullopt);
    EXPECT_EQ(broken.error().message(), "Failed to parse lumora-cookbook catalog");
    EXPECT_EQ(broken.error().exit_code(), 1);
}

}  // namespace
}  // namespace lmr::projects
