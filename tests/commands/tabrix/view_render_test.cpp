// A view's query as the plain line `query<TAB><json>`: the service's text
// inside it can hold C1 controls, which JSON leaves raw; a terminal gets them
// removed, a pipe gets the bytes as they came.
#include <gtest/gtest.h>

#include "commands/tabrix/views/render.hpp"
#include "output/console.hpp"
#include "records/value.hpp"

namespace lmr::commands::tabrix {
namespace {

records::ViewGetResponse view_with_filter(std::string filter) {
    records::ViewGetResponse reply;
    reply.view.id = "v1";
    reply.view.table_id = "t1";
    reply.view.name = "open";
    reply.view.updated_at = "2026-01-01T00:00:00Z";
    reply.query.emplace();
    reply.query->filter = records::read_compact_value(std::move(filter)).value();
    return reply;
}

TEST(ViewPlainQuery, ControlsFromTheServiceReachATerminalOnlyCleaned) {
    const std::string filter = "{\"title\":\"a\xc2\x9b" "2Jb\"}";
    for (bool terminal : {false, true}) {
        output::StringSink out(terminal);
        ASSERT_TRUE(print_view(out, view_with_filter(filter), output::OutputMode::Plain));
        const std::string& text = out.text();
        const auto at = text.find("query\t");
        ASSERT_NE(at, std::string::npos) << text;
        const std::string line = text.substr(at);
        if (terminal) {
            EXPECT_EQ(line, "query\t{\"filter\":{\"title\":\"a2Jb\"},\"sorts\":[]}\n");
        } else {
            EXPECT_EQ(line, "query\t{\"filter\":" + filter + ",\"sorts\":[]}\n");
        }
    }
}

}  // namespace
}  // namespace lmr::commands::tabrix
