// A Tabrix table ID completed in a real bash from the table cache that
// `tabrix tables list` filled.
#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "tabrix_sandbox.hpp"

namespace lmr::e2e {
namespace {

// Joins the strings without escaping, so an id or title must hold no quote or backslash.
std::string table(const std::string& id, const std::string& title) {
    return R"({"id":")" + id + R"(","name":"n","title":")" + title +
           R"(","physicalName":"p","status":"active","updatedAt":"2026-01-01T00:00:00Z"})";
}

TEST(TabrixCompletion, BashCompletesTableIdsFromTheListedTables) {
    FakeService svc;
    Sandbox sandbox;
    prepare_tabrix_sandbox(sandbox, svc);
    // Two ids start with `tb-` and one does not, so the result shows that the prefix filters.
    svc.on("POST", "/api/v3/tabrixCli",
           Reply::json(R"({"tables":[)" + table("tb-orders", "Orders") + "," + table("tb-order-lines", "Lines") + "," +
                       table("other", "Other") + R"(],"hasMore":false})"));
    auto listed = sandbox.run({"tabrix", "tables", "list", "--plain"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;

    auto registration = sandbox.run({"completions", "bash"});
    ASSERT_EQ(registration.exit_code, 0) << registration.err;
    const auto script = sandbox.root() / "lmr.bash";
    sandbox.write_file(script, registration.out);
    // Does by hand what bash does on Tab. `complete -p` names the registered function, so the test
    // need not know it; COMP_CWORD 4 points at `tb-`, counting `lmr` as word 0, and the cursor
    // stands at the line's end. The first character of IFS joins the candidates.
    const std::string program =
        "source /usr/share/bash-completion/bash_completion\n"
        "source '" + script.string() + "'\n"
        "fn=$(complete -p lmr | sed -E 's/.* -F ([^ ]+) .*/\\1/')\n"
        "COMP_LINE='lmr tabrix tables get tb-'; COMP_POINT=${#COMP_LINE}\n"
        "COMP_WORDS=(lmr tabrix tables get tb-); COMP_CWORD=4\n"
        "$fn lmr\n"
        "IFS='|'; echo \"${COMPREPLY[*]}\"\n";
    platform::ProcessSpec spec;
    spec.argv = {"bash", "--norc", "--noprofile", "-c", program};
    // The completion has to run in the same environment as the listing above to find what it
    // cached.
    spec.env = std::map<std::string, std::string>(sandbox.env().begin(), sandbox.env().end());
    spec.cwd = sandbox.work().string();
    spec.in = platform::Stdio::Null;
    auto ran = platform::run_process(spec);
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(ran->err, "");
    // The order is that of the listing; sorted by bytes, `tb-order-lines` would come first.
    EXPECT_EQ(ran->out, "tb-orders|tb-order-lines\n");
}

}  // namespace
}  // namespace lmr::e2e
