// The deploy summary in its three forms, and the links it shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/workers/deploy/summary.hpp"
#include "output/console.hpp"
#include "records/value_access.hpp"
#include "support/compact_values.hpp"

namespace lmr::commands::workers {
namespace {

// Builds deploy outcomes by hand, prints them and compares the whole text. The human form goes to
// stderr, with sections by kind of capability and hints that depend on what was deployed, while
// the plain and JSON forms go to stdout for other programs. Marks for added and removed entries
// come from comparing the current lists with the previous ones. This helper leaves the config
// unset when it is given null, and otherwise converts it through its JSON text.
records::Capability capability(std::string tag, std::string key, nlohmann::json config = nullptr,
                               std::vector<std::string> urls = {}) {
    records::Capability c;
    c.tag = std::move(tag);
    c.key = std::move(key);
    if (!config.is_null()) c.config = records::value_from_text(config.dump());
    c.webhook_urls = std::move(urls);
    return c;
}

// The nesting under manifest is where the summary looks for the command of a custom block.
nlohmann::json slash(std::string command) { return {{"manifest", {{"slashCommand", std::move(command)}}}}; }

// The smallest outcome: a newly created worker, not an app, with no capabilities. Tests add what
// they need.
DeployOutcome outcome() {
    DeployOutcome o;
    o.worker_id = "w1";
    o.workspace_id = "ws1";
    o.base_url = "https://app.test";
    return o;
}

class Summary : public ::testing::Test {
protected:
    Summary() { env.set("NO_COLOR", "1"); }
    // Clears the sink first, so a test can change the outcome and print again without the earlier
    // text in the comparison.
    std::string human(const DeployOutcome& o) {
        err.clear();
        EXPECT_TRUE(print_deploy_summary(console, o, output::OutputMode::Human));
        return err.text();
    }

    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
};

TEST_F(Summary, FirstDeployWithSyncWebhookAndDatabase) {
    DeployOutcome o = outcome();
    // The webhook has two URLs, and the human form shows the first. On a first deploy there is
    // nothing to compare with, so each entry is marked as added.
    o.capabilities = {capability("sync", "contacts"), capability("webhook", "hook", nullptr, {"https://hooks.test/a", "https://b"})};
    o.database_links = {{"contacts", "https://app.test/ds/c1"}};
    EXPECT_EQ(human(o),
              "✔ Worker created\n"
              "  → https://app.test/developers/workers/w1\n"
              "\n  Syncs:\n    + contacts\n"
              "\n  Webhooks:\n    + hook\n"
              "\n  Databases:\n    + https://app.test/ds/c1\n        Used by sync: contacts\n"
              "\n  To check sync status, run: lmr workers sync status\n"
              "\n  Webhook URLs:\n    → https://hooks.test/a  (hook)\n"
              "\n  To list webhook URLs later, run: lmr workers webhooks list\n");
    EXPECT_EQ(out.text(), "");
}

TEST_F(Summary, UpdateMarksAddedRemovedAndKept) {
    DeployOutcome o = outcome();
    o.is_update = true;
    // The key kept is used by a sync and by a tool. The sync is still there and gets no mark,
    // while the tool is gone and gets a minus, so entries are matched by kind and key together.
    o.previous_capabilities = {capability("sync", "old"), capability("sync", "kept"), capability("tool", "kept")};
    // Keys are sorted by byte, which puts B before b and b before bb. The kind mystery has no
    // section in the human form and is left out.
    o.capabilities = {capability("sync", "kept"), capability("sync", "b"), capability("sync", "B"), capability("sync", "bb"),
                      capability("tool", "new"), capability("mystery", "m")};
    // Databases are matched by URL, not by sync: ds/2 is unmarked although b has newly joined it,
    // ds/1 is removed and names its former sync, and ds/0 is new.
    o.previous_database_links = {{"old", "https://x/ds/1"}, {"kept", "https://x/ds/2"}};
    o.database_links = {{"kept", "https://x/ds/2"}, {"b", "https://x/ds/2"}, {"bb", "https://x/ds/0"}};
    EXPECT_EQ(human(o),
              "✔ Worker updated\n"
              "  → https://app.test/developers/workers/w1\n"
              "\n  Syncs:\n    + B\n    + b\n    + bb\n      kept\n    - old\n"
              "\n  Tools:\n    - kept\n    + new\n"
              "\n  Databases:\n    + https://x/ds/0\n        Used by sync: bb\n"
              "    - https://x/ds/1\n        Used by sync: old\n"
              "      https://x/ds/2\n        Used by syncs: b, kept\n"
              "\n  hint: Sync re-deployed. You may want to reset sync state:\n"
              "        lmr workers sync state reset <key>\n");
}

TEST_F(Summary, CustomBlocksAndTheirSlashCommands) {
    DeployOutcome o = outcome();
    o.is_update = true;
    // Of these commands card-1 alone is shown. A capital letter, 65 characters, a space or a
    // leading dash each make a command unfit, but the block itself is still listed, just without
    // one.
    o.capabilities = {capability("custom_block", "card", slash("card-1")), capability("custom_block", "upper", slash("Card")),
                      capability("custom_block", "long", slash(std::string(65, 'a'))),
                      capability("custom_block", "spaced", slash("a b")), capability("custom_block", "dash", slash("-x")),
                      capability("custom_block", "plain")};
    EXPECT_EQ(human(o),
              "✔ Worker updated\n"
              "  → https://app.test/developers/workers/w1\n"
              "\n  Custom blocks:\n    + card  /card-1\n    + dash\n    + long\n    + plain\n    + spaced\n    + upper\n"
              "\n  To add a custom block to Lumora, use /custom or the slash command above.\n");
    // 64 characters is the longest length accepted, next to the 65 refused above. With card-1
    // there are now two commands, so the hint changes to the plural.
    o.capabilities.push_back(capability("custom_block", "z", slash(std::string(64, '9'))));
    EXPECT_NE(human(o).find("use /custom or one of the slash commands above.\n"), std::string::npos);
    // With no command to show, the hint names /custom alone.
    o.capabilities = {capability("custom_block", "plain")};
    EXPECT_NE(human(o).find("use /custom.\n"), std::string::npos);
    o.is_app = true;
    EXPECT_EQ(human(o).find("To add a custom block"), std::string::npos);
}

TEST_F(Summary, AppLinksAndToolHint) {
    DeployOutcome o = outcome();
    o.is_app = true;
    // A webhook without URLs is listed, but the section with the URLs and the hint about listing
    // them are left out.
    o.capabilities = {capability("tool", "t"), capability("webhook", "empty")};
    EXPECT_EQ(human(o),
              "✔ App created\n"
              "  → https://app.test/developers/workers/w1/onboarding?spaceId=ws1\n"
              "\n  Tools:\n    + t\n"
              "\n  Webhooks:\n    + empty\n"
              "\n  To connect this app to an agent, open a custom agent's\n"
              "  configuration and use \"Add connection\" in \"Tools and access\".\n");
    // An app ID alone is not enough for the installation link; the worker link stays until both
    // IDs are set.
    o.app_id = "a1";
    EXPECT_EQ(format_app_setup_url(o), "https://app.test/developers/workers/w1/onboarding?spaceId=ws1");
    o.app_installation_id = "i1";
    EXPECT_EQ(format_app_setup_url(o), "https://app.test/apps/a1/installations/i1/onboarding?spaceId=ws1");
    // An ID from a hand-edited project file stays one path segment.
    o.worker_id = "../x?y#z";
    // The slash, question mark and hash are escaped, as they would otherwise start a new segment,
    // a query or a fragment. The dots can stay because they are not the whole segment.
    EXPECT_EQ(format_worker_url(o), "https://app.test/developers/workers/..%2Fx%3Fy%23z");
    o.worker_id = "..";
    // As a whole segment, two dots would mean the parent path, so here they are escaped too.
    EXPECT_EQ(format_worker_url(o), "https://app.test/developers/workers/%2E%2E");

    DeployOutcome bare = outcome();
    EXPECT_EQ(human(bare), "✔ Worker created\n  → https://app.test/developers/workers/w1\n");
}

TEST_F(Summary, PlainAndJson) {
    DeployOutcome o = outcome();
    // The tab in the key would add a column to the plain form, which separates kind and key by a
    // tab, so it becomes a space there. JSON keeps it as an escape.
    o.capabilities = {capability("mystery", "m\tx"), capability("webhook", "h", nullptr, {"https://h/1", "https://h/2"}),
                      capability("webhook", "none")};
    o.database_links = {{"s", "https://x/ds/1"}};
    ASSERT_TRUE(print_deploy_summary(console, o, output::OutputMode::Plain));
    // The worker ID comes first, then one line per capability in the given order, including the
    // kind that the human form leaves out.
    EXPECT_EQ(out.text(), "w1\nmystery\tm x\nwebhook\th\nwebhook\tnone\n");
    EXPECT_EQ(err.text(), "");

    out.clear();
    ASSERT_TRUE(print_deploy_summary(console, o, output::OutputMode::Json));
    // Each capability carries all its URLs and omits webhookUrls when it has none, while the
    // webhook_urls list at the end takes the first URL of each webhook: h/1 appears there, h/2
    // does not.
    EXPECT_EQ(out.text(), R"({
  "worker_id": "w1",
  "worker_url": "https://app.test/developers/workers/w1",
  "is_update": false,
  "capabilities": [
    {
      "_tag": "mystery",
      "key": "m\tx",
      "state": null
    },
    {
      "_tag": "webhook",
      "key": "h",
      "state": null,
      "webhookUrls": [
        "https://h/1",
        "https://h/2"
      ]
    },
    {
      "_tag": "webhook",
      "key": "none",
      "state": null
    }
  ],
  "webhook_urls": [
    {
      "key": "h",
      "url": "https://h/1"
    }
  ],
  "database_links": [
    {
      "key": "s",
      "url": "https://x/ds/1"
    }
  ]
}
)");
}

TEST(DeployLinks, GroupedByUrlInByteOrder) {
    // The groups are ordered by URL, so u1 comes first although u2 was given first. Within u2 the
    // keys z, B and b become B, b, z, as capitals come before small letters in byte order.
    auto groups = group_database_links({{"z", "u2"}, {"a", "u1"}, {"B", "u2"}, {"b", "u2"}});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, "u1");
    EXPECT_EQ(groups[1].second, (std::vector<std::string>{"B", "b", "z"}));
}

}  // namespace
}  // namespace lmr::commands::workers
