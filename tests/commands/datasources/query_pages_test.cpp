// The pages of a data-source query change nothing, so they keep one kept-alive
// connection, where the public API's other POST requests take a new one each.
#include <gtest/gtest.h>

#include "api/service_fixture.hpp"
#include "commands/datasources/query.hpp"
#include "public_api/context.hpp"
#include "support/dropping_http_server.hpp"

namespace lmr::commands::datasources {
namespace {

using testing::DroppingHttpServer;

class QueryPages : public api::ServiceTest {};

TEST_F(QueryPages, FollowTheCursorOverTheOpenConnection) {
    DroppingHttpServer server({
        DroppingHttpServer::json_reply(R"({"results":[{"id":"r1"}],"has_more":true,"next_cursor":"c2"})"),
        DroppingHttpServer::json_reply(R"({"results":[{"id":"r2"}],"has_more":true,"next_cursor":"c3"})"),
        DroppingHttpServer::json_reply(R"({"results":[{"id":"r3"}],"has_more":false})"),
    });
    auto http = api::HttpClient::build(env);
    public_api::PublicApiContext context{server.base_url(), "tok", "2026-03-11", http, console, false, false};
    QueryArgs args;
    args.limit = 10;

    auto outcome = fetch_query_pages(context, args, "0b7c1e2a-1111-4222-8333-944445555666", std::nullopt);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->results.size(), 3u);
    EXPECT_FALSE(outcome->has_more);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& request : seen) EXPECT_EQ(request.connection, 0) << request.text;
}

}  // namespace
}  // namespace lmr::commands::datasources
