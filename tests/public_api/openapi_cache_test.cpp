// The OpenAPI document cache and the Lumora-Version resolution, with the
// fake service as the documentation host and a fresh LUMORA_HOME.
#include <gtest/gtest.h>

#include <chrono>

#include "api/http.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "public_api/docs_base.hpp"
#include "public_api/openapi_cache.hpp"
#include "public_api/version.hpp"
#include "support/temp_dir.hpp"

namespace lmr::public_api {
namespace {

using e2e::Reply;
using nlohmann::json;

// Already compact and with sorted keys, so the cache file written from it can be compared with it
// byte for byte.
const std::string kSpec = R"({"components":{"parameters":{"lumoraVersion":{"schema":{"enum":["2026-03-11","2027-01-01"]}}}},"paths":{}})";
// Its version differs from those in kSpec, so the version a test gets back tells whether the
// cached copy or the service supplied the document.
const std::string kOldSpec = R"({"components":{"parameters":{"lumoraVersion":{"schema":{"enum":["2025-09-03"]}}}}})";
const std::string kWarning =
    "warning: Falling back to a stale cached OpenAPI spec because the live spec could not be fetched.\n";

// Each test gets a new service, home directory and sinks, so neither cache files nor request
// counts carry over. The order of the members matters: env reads home and docs, and console and
// http are built from env, so each must be declared after what it uses.
class OpenApiCacheTest : public ::testing::Test {
protected:
    e2e::FakeService docs;
    testing::TempDir home;
    output::StringSink out;
    output::StringSink err;
    MapEnv env{{"LUMORA_HOME", home.path().string()}, {"LUMORA_API_DOCS_BASE_URL", docs.base_url()}};
    output::Console console{out, err, false, env};
    api::HttpClient http = api::HttpClient::build(env);

    // The path is optional and is dereferenced unchecked, which holds here because the home
    // directory exists.
    std::filesystem::path cache_file() const { return *openapi_cache_path(env, docs.base_url()); }

    // The age is counted back from now, so a negative one dates the file in the future.
    void write_cache(const std::string& text, std::chrono::seconds age) {
        std::filesystem::create_directories(cache_file().parent_path());
        // The unnamed stream closes at the end of this statement. The text is therefore on disk
        // before the time is set below; a later write would move the time back to now.
        std::ofstream(cache_file()) << text;
        std::filesystem::last_write_time(cache_file(), std::filesystem::file_time_type::clock::now() - age);
    }

    // The count grows over a whole test and is not reset between steps, so expectations have to
    // add up.
    std::size_t fetches() const { return docs.requests_to("/openapi.json").size(); }
};

TEST_F(OpenApiCacheTest, NamesTheFileAfterTheDocumentationBaseUrl) {
    EXPECT_EQ(openapi_cache_path(env, "abc"), home.path() / "cache" / "public-api" / "openapi-ef09e0f4895a251d.json");
    // The base URL goes into the name as given, so a trailing slash alone leads to another cache
    // file.
    EXPECT_NE(openapi_cache_path(env, "http://h/"), openapi_cache_path(env, "http://h"));
    // A home directory that does not exist yields no cache path at all.
    MapEnv no_cache{{"LUMORA_HOME", (home.path() / "missing").string()}};
    EXPECT_FALSE(openapi_cache_path(no_cache, "abc"));
    // An empty variable counts as unset and gives the default address.
    EXPECT_EQ(resolve_docs_base_url(MapEnv{{"LUMORA_API_DOCS_BASE_URL", ""}}), kDefaultDocsBaseUrl);
    // Slashes on both sides of the joint collapse into one, while an empty base still gives a
    // leading slash.
    EXPECT_EQ(join_url_path("http://h//", "//openapi.json"), "http://h/openapi.json");
    EXPECT_EQ(join_url_path("", "x"), "/x");
}

TEST_F(OpenApiCacheTest, FetchesOnceAndCachesTheDocumentCompactly) {
    // Spaces, a line break and unsorted keys in the reply show that the cache stores the document
    // written anew, not the received bytes. The value 1.0 must stay a floating-point number on the
    // way.
    docs.on("GET", "/openapi.json", Reply::json("{ \"b\": 1,\n \"a\": [1.0, \"\xc3\xa9\"] }"));
    auto loaded = load_openapi_spec(env, http);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_FALSE(loaded->stale);
    EXPECT_EQ(testing::TempDir::read(cache_file()), "{\"a\":[1.0,\"\xc3\xa9\"],\"b\":1}");
    EXPECT_EQ(load_openapi_spec(env, http).value().document, loaded->document);
    EXPECT_EQ(fetches(), 1u);
    // The cache file must be alone in its directory, so a leftover temporary file would fail the
    // test.
    for (const auto& entry : std::filesystem::directory_iterator(cache_file().parent_path())) {
        EXPECT_EQ(entry.path(), cache_file());
    }
}

TEST_F(OpenApiCacheTest, TrustsACopyForAnHourOnly) {
    docs.on("GET", "/openapi.json", Reply::json(kSpec));
    // One second short of an hour, the copy is still used and the service is not asked.
    write_cache(kOldSpec, std::chrono::seconds(3599));
    EXPECT_EQ(resolve_lumora_version(console, std::nullopt, http).value(), "2025-09-03");
    EXPECT_EQ(fetches(), 0u);

    write_cache(kOldSpec, std::chrono::seconds(-86400));  // modified in the future
    EXPECT_EQ(resolve_lumora_version(console, std::nullopt, http).value(), "2025-09-03");
    EXPECT_EQ(fetches(), 0u);

    // At exactly 3600 seconds the copy is too old, so the limit itself is already outside. The
    // service is asked once and its document replaces the file.
    write_cache(kOldSpec, std::chrono::seconds(3600));
    EXPECT_EQ(resolve_lumora_version(console, std::nullopt, http).value(), "2026-03-11");
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(testing::TempDir::read(cache_file()), kSpec);

    // A copy that does not parse is fetched again however new it is, which brings the count to
    // two.
    write_cache("not json", std::chrono::seconds(0));
    EXPECT_EQ(resolve_lumora_version(console, std::nullopt, http).value(), "2026-03-11");
    EXPECT_EQ(fetches(), 2u);
    // No step above had to fall back on an old copy, so no warning may appear.
    EXPECT_EQ(err.text(), "");
}

TEST_F(OpenApiCacheTest, FallsBackToAStaleCopyWithAWarning) {
    write_cache(kOldSpec, std::chrono::hours(48));
    docs.on("GET", "/openapi.json", Reply::text("<html>down</html>", 503));
    EXPECT_EQ(resolve_lumora_version(console, std::nullopt, http).value(), "2025-09-03");
    EXPECT_EQ(err.text(), kWarning);

    err.clear();
    // A reply that arrives but does not parse leads to the old copy just as an error status does.
    docs.on("GET", "/openapi.json", Reply::json("not json"));
    auto loaded = load_openapi_spec(env, http);
    // The flag is how the caller learns of the fallback; the warning itself comes from
    // resolve_lumora_version.
    EXPECT_TRUE(loaded->stale);
    EXPECT_EQ(err.text(), "");  // loading itself says nothing
}

TEST_F(OpenApiCacheTest, ExplainsWhyNoVersionCouldBeFound) {
    // The new home holds no cached copy to fall back on, so the fetch error reaches the caller,
    // with the version step's own text in front and the HTTP status behind.
    docs.on("GET", "/openapi.json", Reply::text("", 503));
    auto unavailable = resolve_lumora_version(console, std::nullopt, http);
    EXPECT_EQ(unavailable.error().message(),
              "Failed to determine the latest Lumora-Version header: Failed to fetch OpenAPI spec: 503 Service Unavailable");
    EXPECT_EQ(unavailable.error().hint(), "Pass `--lumora-version` or set LUMORA_API_VERSION.");
    EXPECT_EQ(unavailable.error().exit_code(), 5);

    docs.on("GET", "/openapi.json", Reply::json("{oops"));
    EXPECT_EQ(resolve_lumora_version(console, std::nullopt, http).error().message(),
              "Failed to determine the latest Lumora-Version header: Failed to parse OpenAPI spec");

    // Nothing is expected to listen on this port. Without a reply there is no status, and the
    // message ends after the word spec.
    MapEnv unreachable{{"LUMORA_HOME", home.path().string()}, {"LUMORA_API_DOCS_BASE_URL", "http://127.0.0.1:1"}};
    // The documentation address is taken from the console's environment, so a second console is
    // enough to redirect the lookup while http stays the same.
    output::Console elsewhere{out, err, false, unreachable};
    EXPECT_EQ(resolve_lumora_version(elsewhere, std::nullopt, http).error().message(),
              "Failed to determine the latest Lumora-Version header: Failed to fetch OpenAPI spec");
}

TEST_F(OpenApiCacheTest, AnExplicitVersionNeedsNoDocument) {
    // Neither a cache directory nor a reachable service is there, so a successful result proves
    // that no document was needed.
    MapEnv broken{{"LUMORA_HOME", (home.path() / "missing").string()}, {"LUMORA_API_DOCS_BASE_URL", "http://127.0.0.1:1"}};
    output::Console console_broken{out, err, false, broken};
    // An empty string is still an explicit version and comes back unchanged; std::nullopt is what
    // starts the lookup.
    EXPECT_EQ(resolve_lumora_version(console_broken, std::string(""), http).value(), "");
    EXPECT_EQ(resolve_lumora_version(console_broken, std::string("2024-01-01"), http).value(), "2024-01-01");
    EXPECT_EQ(fetches(), 0u);
}

TEST(LumoraVersionFromSpec, TakesTheFirstEnumValueAsIs) {
    // The values are spliced in as raw JSON text, so a case can also put something other than an
    // array in the place of the enum.
    auto doc = [](const std::string& values) {
        return json::parse(R"({"components":{"parameters":{"lumoraVersion":{"schema":{"enum":)" + values + "}}}}}");
    };
    // The first entry wins although 2027-01-01 is later, so the order in the document decides and
    // not the date.
    EXPECT_EQ(lumora_version_from_spec(doc(R"(["2026-03-11","2027-01-01","2025-01-01"])")).value(), "2026-03-11");
    // An empty list, a number as first entry, a string in place of the list, an object without
    // components and a root that is an array all end in the same error.
    for (const json& bad : {doc("[]"), doc("[20260311]"), doc("\"2026-03-11\""), json::object(), json::array()}) {
        auto refused = lumora_version_from_spec(bad);
        ASSERT_FALSE(refused) << bad.dump();
        EXPECT_EQ(refused.error().message(), "OpenAPI spec is missing the Lumora-Version header enum.");
        EXPECT_FALSE(refused.error().hint());
    }
}

}  // namespace
}  // namespace lmr::public_api
