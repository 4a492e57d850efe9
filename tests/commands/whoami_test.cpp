// What whoami takes from the reply, and its two text forms.
#include "commands/whoami.hpp"

#include <gtest/gtest.h>

#include "support/compact_values.hpp"

namespace lmr::commands {
namespace {

// The parsed value is a temporary that ends with this statement, so the tests rely on the summary
// not pointing into it.
WhoamiSummary summary_of(std::string_view reply) { return extract_whoami_summary(records::value_from_text(reply).root()); }

struct Case {
    std::string name;
    std::string reply;
    std::string plain;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name when a test fails.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Summary : public ::testing::TestWithParam<Case> {};

// The nine columns are id, name, type, email, workspace id, workspace name, owner id, owner name
// and owner type. An empty field still keeps its tab, so each line has eight.
TEST_P(Summary, PlainLineOfTheNineFields) {
    auto summary = summary_of((GetParam().reply));
    EXPECT_EQ(format_whoami_plain(summary, false), GetParam().plain);
}

// A bot takes its email from the user who owns it. The last column prefers that user's own type
// and falls back to the owner's type. CR, LF and tab each become one space, so `u\r\n1` gives two
// spaces and no value can add a column or a line. The lambda turns each name into part of a test
// name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Replies, Summary,
    ::testing::Values(Case{"Person", R"({"id":"u1","name":"Ann","type":"person","person":{"email":"a@x"}})",
                           "u1\tAnn\tperson\ta@x\t\t\t\t\t\n"},
                      Case{"BotOwnedByAUser",
                           R"({"id":"b1","type":"bot","bot":{"workspace_id":"w1","owner":{"type":"user",
                 "user":{"id":"u2","name":"Bo","person":{"email":"bo@x"}}}}})",
                           "b1\t\tbot\tbo@x\tw1\t\tu2\tBo\tuser\n"},
                      Case{"UserOwnerWithItsOwnType",
                           R"({"id":"b1","bot":{"owner":{"type":"user","user":{"type":"person"}}}})",
                           "b1\t\t\t\t\t\t\t\tperson\n"},
                      Case{"UserOwnerWithoutAUserObject", R"({"id":"b1","bot":{"owner":{"type":"user","user":3}}})",
                           "b1\t\t\t\t\t\t\t\tuser\n"},
                      Case{"OtherOwnerType", R"({"id":"b1","bot":{"workspace_id":"w1","owner":{"type":"team"}}})",
                           "b1\t\t\t\tw1\t\t\t\tteam\n"},
                      Case{"EmptyOwnerType", R"({"id":"b1","bot":{"workspace_name":"W","owner":{"type":""}}})",
                           "b1\t\t\t\t\tW\t\t\t\n"},
                      Case{"OnlyNonEmptyStringsCount", R"({"id":7,"name":"","type":null,"person":{"email":{"a":1}}})",
                           "\t\t\t\t\t\t\t\t\n"},
                      Case{"LineBreaksBecomeSpaces", R"({"id":"u\r\n1","name":"a\tb"})", "u  1\ta b\t\t\t\t\t\t\t\n"}),
    [](const auto& info) { return info.param.name; });

// Labels are padded to 13 columns and empty fields get no line. An owner of type workspace borrows
// the workspace's name and id.
TEST(WhoamiHuman, LabelsInOrderAndTheWorkspaceLine) {
    auto both = summary_of((
        R"({"id":"b1","name":"Bot","type":"bot","bot":{"workspace_id":"w1","workspace_name":"Acme","owner":{"type":"workspace"}}})"));
    EXPECT_EQ(format_whoami_human(both),
              "Name         Bot\nID           b1\nType         bot\nWorkspace    Acme (w1)\nOwner Name   Acme\nOwner "
              "ID     w1\n"
              "Owner Type   workspace\n");
    // Without a workspace name the id stands alone, with no parentheses.
    auto id_only = summary_of((R"({"id":"b1","bot":{"workspace_id":"w1"}})"));
    EXPECT_EQ(format_whoami_human(id_only), "ID           b1\nWorkspace    w1\n");
    // Just the ESC character is dropped; the `[2J` after it stays as ordinary text.
    auto escape = summary_of((R"({"name":"a\u001b[2Jb"})"));
    EXPECT_EQ(format_whoami_human(escape), "Name         a[2Jb\n") << "no terminal control from the service";

    EXPECT_FALSE(check_whoami_summary(summary_of(("[]"))));
    EXPECT_TRUE(check_whoami_summary(id_only));
}

}  // namespace
}  // namespace lmr::commands
