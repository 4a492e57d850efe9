// A change whose reply is lost: the service reads the request on a kept-alive
// connection, then closes it without a reply. The change must have gone out
// once, and the command fails with the transport error and, where the
// command has one, the hint that its outcome is unknown.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "commands/tabrix/tables/run.hpp"
#include "commands/tabrix/views/run.hpp"
#include "config/token_store.hpp"
#include "platform/temp_dir.hpp"
#include "run_fixture.hpp"
#include "support/dropping_http_server.hpp"

namespace lmr::commands::tabrix {
namespace {

using testing::DroppingHttpServer;

TEST_F(TabrixRun, AChangeWhoseReplyIsLostIsSentOnce) {
    auto dir = platform::TempDirectory::create("lmr-tabrix-").value();
    const auto declaration = dir.path() / "table.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command opens it.
    std::ofstream(declaration) << R"({"table":{"name":"orders","title":"Orders","schema":{"columns":[]}}})";
    // Answers the first request of the apply: an update marked destructive, which the case below
    // runs with yes set.
    const std::string plan =
        R"({"currentFingerprint":"cf","planFingerprint":"pf","action":"update","changes":[],"selectOptionChanges":[],"destructive":true})";
    // Adjacent raw strings join into one JSON document; its id v1 is the one the command is given
    // and the hint repeats.
    const std::string view = R"({"view":{"id":"v1","tableId":"t1","name":"V","role":"custom","generation":7,"externalOwnerId":"o1",)"
                             R"("queryAddressable":true,"sqlAddressable":false,"updatedAt":"2026-01-02T03:04:05Z"},)"
                             R"("query":{"filter":{"and":[]},"sorts":[]},"columns":[]})";
    config::TokenStore tokens(env);
    const datasources::LookupInputs lookup{console, tokens};

    struct Case {
        const char* what;
        std::string read_reply;  // the reply to the command's first request, a read
        std::function<Result<void>(const TabrixServices&)> run;
        // The operation type expected in the second request.
        const char* change;
        const char* message;
        // Empty where the command gives no hint; the comparison then demands that none is set.
        std::optional<std::string> hint;
    };
    const Case cases[] = {
        {"tables apply --yes", plan,
         [&](const TabrixServices& s) {
             return run_tabrix_tables_command(TableApplyArgs{.file = declaration, .yes = true, .output = {}}, s, "ws", config::Environment::Prod);
         },
         "applyTable", "Failed to apply TABRIX table", std::nullopt},
        {"views properties create", view,
         [&](const TabrixServices& s) {
             CreateViewPropertyArgs args{
                 .view_id = "v1", .name = "N", .column_type = records::ColumnType::Text, .related_collection_id = {}, .output = {}};
             return run_tabrix_views_command(ViewPropertiesCommand{args}, ViewsServices{s, lookup});
         },
         "addViewColumn", "Failed to create TABRIX view property",
         "The outcome is unknown. Run `lmr tabrix views get v1` before retrying."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One reply is scripted, so the read is answered and the change that follows loses its
        // reply. A new server per case starts the request list afresh.
        DroppingHttpServer server({DroppingHttpServer::json_reply(c.read_reply)});
        auto dropping = client(false, false, server.base_url());
        auto result = c.run(TabrixServices{console, dropping, confirm});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), CliError::Kind::Http);
        EXPECT_EQ(result.error().exit_code(), 5);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(result.error().hint(), c.hint);
        auto seen = server.requests();
        // One read and one change: a resend would make this three. The assertion also stops the
        // test before seen[1] is taken from a shorter list.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(operation_type(seen[1].body()), c.change);
    }
    // Checked once after the loop: neither failed command may have written to this output.
    EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace lmr::commands::tabrix
