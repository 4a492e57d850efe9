// libcurl is opened by the first request, never before, and a libcurl that
// cannot be opened is an error of the request, not a crash. Each case runs
// in a fresh process (the "threadsafe" death-test style re-executes the test
// binary), so that nothing earlier in this process has loaded the library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "api/status_check.hpp"
#include "fake_service.hpp"
#include "platform/dynlib.hpp"

namespace lmr::api {
namespace {

// A console with no proxy variables, whatever the test run's environment holds.
output::Console& quiet_console() {
    static const MapEnv env;
    static output::StringSink out, err;
    static output::Console console{out, err, false, env};
    return console;
}

Result<Response> list_workers(const ApiClient& api) {
    auto request = build_authorized_request(api, "/api/v3/workersListWorkers");
    request.json(std::string("{}"));
    return send_checked_request(std::move(request), api, "Failed to list workers");
}

TEST(CurlLoading, TheFirstRequestMapsTheLibraryAndNothingEarlier) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    e2e::FakeService svc;
    svc.on_operation("workersListWorkers", e2e::Reply::json("{}"));
    EXPECT_EXIT(
        {
            bool at_start = platform::is_library_mapped("libcurl.so");
            auto api = ApiClient::from_parts(quiet_console(), svc.base_url(), "t", false, false);
            bool after_building = platform::is_library_mapped("libcurl.so");
            bool sent = list_workers(api).has_value();
            bool after_sending = platform::is_library_mapped("libcurl.so");
            std::fprintf(stderr, "start=%d built=%d sent=%d after=%d\n", at_start, after_building, sent, after_sending);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "start=0 built=0 sent=1 after=1");
}

TEST(CurlLoading, ALibraryThatCannotBeOpenedFailsTheRequestWithExitCodeFive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dynamic loader finds this empty file first and refuses it.
    auto dir = std::filesystem::temp_directory_path() / ("lmr-nocurl-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "libcurl.so.4").close();
    const char* saved = std::getenv("LD_LIBRARY_PATH");
    std::string previous = saved ? saved : "";
    ::setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
    EXPECT_EXIT(
        {
            auto api = ApiClient::from_parts(quiet_console(), "http://127.0.0.1:1", "t", false, false);
            auto r = list_workers(api);
            if (r) std::exit(0);
            std::fprintf(stderr, "kind=%d message=%s", static_cast<int>(r.error().kind()), r.error().message().c_str());
            for (const auto& cause : r.error().cause().chain()) std::fprintf(stderr, " | %s", cause.c_str());
            std::exit(r.error().exit_code());
        },
        testing::ExitedWithCode(5),
        "kind=4 message=Failed to list workers \\| failed to build HTTP client \\| Failed to load libcurl \\| .*libcurl.so.4");
    if (saved) {
        ::setenv("LD_LIBRARY_PATH", previous.c_str(), 1);
    } else {
        ::unsetenv("LD_LIBRARY_PATH");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lmr::api
