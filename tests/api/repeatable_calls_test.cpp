// Which internal-API calls may take a kept-alive connection: a read may, since
// sending it twice does no harm; a change goes out on a new connection, so
// that it is never sent again unasked.
#include <gtest/gtest.h>

#include <functional>

#include "api/tabrix_calls.hpp"
#include "api/worker_calls.hpp"
#include "api/workflow_calls.hpp"
#include "service_fixture.hpp"
#include "support/dropping_http_server.hpp"

namespace lmr::api {
namespace {

using testing::DroppingHttpServer;

// Writes a default-constructed record as JSON, which gives each call a reply of the shape it
// parses without spelling out the fields.
template <class R>
std::string sample() {
    return records::write_compact(R{}).value();
}

class RepeatableCalls : public ServiceTest {};

// The server numbers the connection each request came on. The calls run in table order on one
// client, and those numbers show whether a call reused a connection or opened one.
TEST_F(RepeatableCalls, ReadsKeepTheOpenConnectionAndChangesTakeANewOne) {
    struct Case {
        const char* what;
        std::string reply;
        std::function<bool(const ApiClient&)> call;
        bool read;
    };
    // The order matters: reply, call and recorded request are matched by position, and the first
    // entry is the one that opens the first connection.
    const Case cases[] = {
        {"get worker", sample<records::GetWorkerResponse>(), [](auto& c) { return get_worker(c, "w").has_value(); }, true},
        {"create worker", sample<records::CreateWorkerResponse>(),
         [](auto& c) { return create_worker(c, "n", "source", std::nullopt, false).has_value(); }, false},
        {"list workers", sample<records::ListWorkersResponse>(), [](auto& c) { return list_workers(c).has_value(); }, true},
        {"set env", "", [](auto& c) { return upsert_secrets(c, "w", {}).has_value(); }, false},
        {"list capabilities", sample<records::ListCapabilitiesResponse>(), [](auto& c) { return list_capabilities(c, "w").has_value(); },
         true},
        {"get workflow run", sample<records::GetWorkflowRunResponse>(), [](auto& c) { return get_workflow_run(c, "w", "r").has_value(); },
         true},
        {"tabrix status", sample<records::WorkspaceStatusResponse>(), [](auto& c) { return get_tabrix_status(c).has_value(); }, true},
        {"tabrix schema", sample<records::TableSchemaResponse>(), [](auto& c) { return get_tabrix_table_schema(c, "t").has_value(); },
         true},
        {"tabrix add column", sample<records::MutationColumn>(),
         [](auto& c) { return add_tabrix_column(c, "t", "n", "T", {}, {}, records::ColumnMutability::ReadWrite, {}).has_value(); }, false},
        {"tabrix rows", R"({"accepted":0,"upserted":0,"deleted":0})",
         [](auto& c) { return apply_tabrix_rows_body(c, R"({"operation":{"type":"applyRows","tableId":"t","operations":[]}})").has_value(); },
         false},
    };
    std::vector<std::string> replies;
    for (const auto& c : cases) replies.push_back(DroppingHttpServer::json_reply(c.reply));
    DroppingHttpServer server(std::move(replies));
    auto api = client(false, false, server.base_url());
    // A failed call ends the test at once, since the replies and requests after it would no longer
    // line up with their cases.
    for (const auto& c : cases) ASSERT_TRUE(c.call(api)) << c.what;

    auto seen = server.requests();
    // Exactly one request per case also shows that no call was sent twice.
    ASSERT_EQ(seen.size(), std::size(cases));
    // Connections are numbered from 0, so this is also the number the next new one must get.
    // "create worker" must come on connection 1, which raises the count to 2; "list workers" may
    // then use 0 or 1; "set env" must come on 2. By the last case, "tabrix rows", the number due
    // is 4.
    int opened = 1;  // the first call opens the first connection
    for (std::size_t i = 1; i < seen.size(); ++i) {
        if (cases[i].read) {
            // Any earlier connection will do: which of them the client picks is left open.
            EXPECT_LT(seen[i].connection, opened) << cases[i].what << ": one already open";
        } else {
            EXPECT_EQ(seen[i].connection, opened++) << cases[i].what << ": a new one";
        }
    }
}

}  // namespace
}  // namespace lmr::api
