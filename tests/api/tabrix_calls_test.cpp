/*
 * Checks what the TABRIX calls send and how they read the answer. The operations share one path
 * and are told apart by the type inside the body, so a test sets the reply, makes a call and
 * compares the last body recorded. Replies that succeed but do not decode, and replies refused by
 * status, must end as different kinds of error.
 */
#include "api/tabrix_calls.hpp"

#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace lmr::api {
namespace {

using e2e::Reply;

// The client is made when the fixture is, which works because the base class, with the service and
// console that client() uses, is constructed first.
class TabrixCalls : public ServiceTest {
protected:
    ApiClient api = client();

    // Tests call this several times and rely on the newest reply being the one served.
    void reply(Reply r) { svc.on("POST", "/api/v3/tabrixCli", std::move(r)); }
    // Needs a request already sent to the path, since back() on an empty list is undefined.
    std::string last_body() { return svc.requests_to("/api/v3/tabrixCli").back().body; }
};

TEST_F(TabrixCalls, TheBodyNamesTheOperationAndLeavesOutWhatIsAbsent) {
    // A default record written out serves as the reply, so it decodes and the call succeeds; only
    // the request is under test.
    reply(Reply::json(records::write_compact(records::WorkspaceStatusResponse{}).value()));
    ASSERT_TRUE(get_tabrix_status(api));
    EXPECT_EQ(last_body(), R"({"operation":{"type":"getStatus"}})");

    reply(Reply::json(records::write_compact(records::TableListResponse{}).value()));
    ASSERT_TRUE(list_tabrix_tables(api, std::nullopt));
    EXPECT_EQ(last_body(), R"({"operation":{"type":"listTables"}})");
    ASSERT_TRUE(list_tabrix_tables(api, "c2"));
    EXPECT_EQ(last_body(), R"({"operation":{"type":"listTables","cursor":"c2"}})");

    reply(Reply::json(records::write_compact(records::ViewGetResponse{}).value()));
    ASSERT_TRUE(get_tabrix_view(api, "v1"));
    EXPECT_EQ(last_body(), R"({"operation":{"type":"getView","viewId":"v1"}})");

    reply(Reply::json(records::write_compact(records::MutationColumn{}).value()));
    // The two empty arguments leave no member in the body, while the default column type is still
    // written, as text.
    ASSERT_TRUE(add_tabrix_column(api, "t", "n", "T", records::ColumnType{}, {}, records::ColumnMutability::ReadWrite, {}));
    EXPECT_EQ(last_body(), R"({"operation":{"type":"addColumn","tableId":"t","name":"n","title":"T","columnType":"text","mutability":"read_write"}})");

    reply(Reply::json(R"({"accepted":2,"upserted":2,"deleted":0})"));
    // Unlike absent arguments, the empty key and values of a default operation are written, as {}.
    auto applied = apply_tabrix_rows(api, "t", {records::RowOperation{}});
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->upserted, 2u);
    EXPECT_EQ(last_body(), R"({"operation":{"type":"applyRows","tableId":"t","operations":[{"type":"upsert","key":{},"values":{}}]}})");
}

TEST_F(TabrixCalls, AQueryRefusedInASuccessReplyIsARecordNotAnError) {
    reply(Reply::json(R"({"status":"error","code":"query_invalid","message":"Bad","diagnostics":[]})"));
    auto result = query_tabrix_rows(api, "t", {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::holds_alternative<records::QueryRejected>(*result));
    EXPECT_EQ(last_body(), R"({"operation":{"type":"queryRows","tableId":"t","request":{}}})");
}

TEST_F(TabrixCalls, ASuccessReplyThatDoesNotDecodeIsAnHttpBodyError) {
    // The bodies fail in different ways: no JSON at all, text after the object, and an object
    // without the members a view needs.
    for (const char* body : {"", R"({"view":{}} trailing)", "{}"}) {
        reply(Reply::json(body));
        auto r = get_tabrix_view(api, "v");
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().kind(), CliError::Kind::HttpBody) << body;
        EXPECT_EQ(r.error().message(), "Failed to parse Failed to get TABRIX view");
        EXPECT_EQ(r.error().exit_code(), 5);
    }
    // A refusal is the status check's, whatever its body.
    reply(Reply::text("not json", 500));
    auto refused = get_tabrix_view(api, "v");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CliError::Kind::Api);
    EXPECT_EQ(refused.error().message(), "Failed to get TABRIX view: 500 Internal Server Error not json");
    // The message comes from the client data, Bad column, and not from the outer x.
    reply(Reply::json(R"({"name":"TabrixError","message":"x","clientData":{"type":"tabrix_error","code":"c","message":"Bad column","diagnostics":[]}})", 400));
    auto detailed = remove_tabrix_column(api, "t", "c");
    ASSERT_FALSE(detailed);
    EXPECT_EQ(detailed.error().message(), "Failed to delete TABRIX column: Bad column\n  code: c");
    EXPECT_EQ(detailed.error().status(), 400);
}

}  // namespace
}  // namespace lmr::api
