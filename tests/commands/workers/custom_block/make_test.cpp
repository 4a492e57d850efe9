// `workers customblocks make` in process against the fake service: choosing
// the capability, finding or creating the parent, placing the block, the
// output modes, and the trash after a failure.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/workers/custom_block/api.hpp"
#include "commands/workers/custom_block/make.hpp"
#include "fake_service.hpp"
#include "support/compact_values.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::workers {
namespace {

using e2e::Reply;
using nlohmann::json;

// The project file check wants a UUID here, so this value must stay well formed. The fixture
// writes it to workers.json, and the capabilities request is expected to send it on.
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kPage[] = "11111111-2222-3333-4444-555555555555";
constexpr char kBlock[] = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
// The ID that appended() hands back for the placed block. OnANewPrivatePage spells out its form
// without hyphens, 0f0f0f0f111122223333444444444444, so a change here needs a change there.
constexpr char kNewBlock[] = "0f0f0f0f-1111-2222-3333-444444444444";
// It must carry no fragment of its own: the expected block_url is this text plus "#" and the block
// ID, while the link builder replaces a fragment that is already there.
const std::string kPageUrl = "https://www.lumora.test/My-Page-11111111222233334444555555555555";

// A missing definition leaves the whole state unset, whereas an empty string gives a state with an
// empty definition. Selection must treat both as not deployed, which the "draft" and "empty"
// entries below check separately.
records::Capability capability(std::string tag, std::string key, std::optional<std::string> definition) {
    records::Capability c;
    c.tag = std::move(tag);
    c.key = std::move(key);
    if (definition) c.state = records::CapabilityState{std::nullopt, std::move(definition)};
    return c;
}

// Selection considers entries tagged custom_block and, among those, the ones with a non-empty
// definition. Without a key there must be exactly one such entry; with a key the match is exact.
TEST(CustomBlockSelection, ChoosesTheDeployedBlockOrSaysWhy) {
    // "zeta" stands before "alpha" on purpose: the refusal for several blocks lists `alpha`,
    // `zeta`, so the names are sorted rather than kept in reply order. The "tasks" entry has a
    // definition but the wrong tag.
    const std::vector<records::Capability> caps = {
        capability("sync", "tasks", "d-sync"),         capability("custom_block", "zeta", "d-zeta"),
        capability("custom_block", "alpha", "d-alpha"), capability("custom_block", "draft", std::nullopt),
        capability("custom_block", "empty", ""),
    };
    auto chosen = select_custom_block_key(caps, std::string("alpha"));
    EXPECT_EQ(chosen.value(), (CustomBlockSelection{"alpha", "d-alpha"}));

    // Each row carries its own capability list, so the row with nothing deployed can share the
    // loop with the rows that use caps.
    struct Case {
        std::vector<records::Capability> caps;
        std::optional<std::string> key;
        std::string message;
        std::string hint;
    };
    const std::string deploy = "Run `lmr workers deploy`, then try again.";
    // A key that exists without a usable definition is "not deployed", and one with no
    // custom_block entry is "not found". "tasks" gets the second message because its tag is sync,
    // and "Alpha" because case counts.
    const std::vector<Case> refusals = {
        {caps, std::nullopt, "Multiple custom blocks are deployed: `alpha`, `zeta`.",
         "Specify one with `--key <worker capability key>`."},
        {caps, "draft", "Custom block key `draft` is not deployed.", deploy},
        {caps, "empty", "Custom block key `empty` is not deployed.", deploy},
        {caps, "tasks", "Custom block key `tasks` was not found.",
         "Run `lmr workers capabilities list` to list this worker's custom block keys."},
        {caps, "Alpha", "Custom block key `Alpha` was not found.",
         "Run `lmr workers capabilities list` to list this worker's custom block keys."},
        {{capability("custom_block", "draft", std::nullopt)}, std::nullopt,
         "No deployed custom blocks were found for this worker.", deploy},
    };
    for (const auto& c : refusals) {
        auto refused = select_custom_block_key(c.caps, c.key);
        // The fatal form stops the test here, as the next lines read error(), which a successful
        // result does not have.
        ASSERT_FALSE(refused) << c.message;
        EXPECT_EQ(refused.error().message(), c.message);
        EXPECT_EQ(refused.error().hint(), c.hint);
        EXPECT_EQ(refused.error().exit_code(), 5);
    }
    // One deployed among undeployed ones is chosen without a word.
    std::vector<records::Capability> one = {capability("custom_block", "draft", std::nullopt),
                                            capability("custom_block", "zeta", "d-zeta")};
    EXPECT_EQ(select_custom_block_key(one, std::nullopt).value(), (CustomBlockSelection{"zeta", "d-zeta"}));
}

// Goes through JSON text, so the readers get a records::Value parsed from text, as with a service
// reply. The temporary lives to the end of the full expression, which is why root() is used inline
// and not stored.
records::Value reply_of(const json& value) { return records::value_from_text(value.dump()); }

TEST(CustomBlockReplies, PresentFieldsAreNonEmptyStrings) {
    EXPECT_EQ(read_page_reference(reply_of(json{{"id", "p"}, {"url", "u"}}).root()).value(),
              (CustomBlockParent{CustomBlockParent::Kind::Page, "p", "u"}));
    // Four bad forms: no url key, JSON null, a number and an empty string. The first optional is
    // empty, while the one built from nullptr holds a JSON null, so they are different cases.
    for (std::optional<json> url : {std::optional<json>(), std::optional<json>(nullptr), std::optional(json(3)),
                                    std::optional(json(""))}) {
        json reply{{"id", "p"}};
        if (url) reply["url"] = *url;
        EXPECT_EQ(read_page_reference(reply_of(reply).root()).error().message(), "Page response did not include a URL.");
    }
    // An array has no fields at all, so both ID and URL are missing. The message names the ID,
    // which shows that it is checked first.
    EXPECT_EQ(read_page_reference(reply_of(json::array()).root()).error().message(), "Page response did not include an ID.");
    EXPECT_EQ(read_block_reference(reply_of(json{{"id", "b"}, {"type", "custom_block"}}).root())->kind, CustomBlockParent::Kind::CustomBlock);
    // The type is compared exactly. A capital letter here, or the trailing space in the next case,
    // makes it an ordinary block, which would get a new child instead of being updated itself.
    EXPECT_EQ(read_block_reference(reply_of(json{{"id", "b"}, {"type", "Custom_block"}}).root())->kind, CustomBlockParent::Kind::Block);
    EXPECT_EQ(read_block_reference(reply_of(json{{"id", "b"}, {"type", "custom_block "}}).root())->kind, CustomBlockParent::Kind::Block);
    EXPECT_EQ(read_block_reference(reply_of(json{{"id", "b"}}).root()).error().message(), "Block response did not include a type.");
    // This reply lacks a type as well, yet the ID is what gets reported: an empty ID counts as
    // missing and is checked before the type.
    EXPECT_EQ(read_block_reference(reply_of(json{{"id", ""}}).root()).error().message(), "Block response did not include an ID.");

    // Both the 400 status and the wording must match. The same text with 404, or a 400 with other
    // text, is not taken as a sign that the ID belongs to a block.
    EXPECT_TRUE(is_block_not_page_error(CliError::api_status("x is a block, not a page.", std::nullopt, 400)));
    EXPECT_FALSE(is_block_not_page_error(CliError::api_status("x is a block, not a page.", std::nullopt, 404)));
    EXPECT_FALSE(is_block_not_page_error(CliError::api_status("bad request", std::nullopt, 400)));
}

TEST(CustomBlockLink, FragmentIsTheBlockIdWithoutHyphens) {
    // The page's own fragment "#old" is replaced, not extended. Hyphens are dropped from the block
    // ID but its letter case is kept, hence the capital A's in the result.
    EXPECT_EQ(build_custom_block_link("https://x.test/Page-1#old", "AAAAAAAA-bbbb-cccc-dddd-eeeeeeeeeeee").value(),
              "https://x.test/Page-1#AAAAAAAAbbbbccccddddeeeeeeeeeeee");
    // A query string survives in front of the new fragment, and characters that a fragment cannot
    // hold are percent-encoded: the space in "a b" becomes %20.
    EXPECT_EQ(build_custom_block_link("https://x.test/p?a=1", "a b").value(), "https://x.test/p?a=1#a%20b");
    EXPECT_EQ(build_custom_block_link("not a url", "b").error().message(),
              "Could not construct a link to the new custom block.");
}

// The rows follow the order of the checks: the file must be readable, then belong to the active
// environment, then name a worker, and that name must be a UUID.
TEST(CustomBlockProjectFile, RequiresADeployedWorkerOfTheActiveEnvironment) {
    testing::TempDir dir;
    const config::ProjectFileOverride file = dir.path() / "workers.json";
    const std::string name = file->string();
    struct Case {
        std::optional<std::string> text;
        std::string message;
        std::string hint;
    };
    const std::string deploy = "Run `lmr workers deploy`, then try again.";
    // In the first row the empty optional means that no file is written. The "dev" row has no
    // workerId either, but the environment message wins, so the environment is compared before the
    // worker is looked at.
    const std::vector<Case> cases = {
        {std::nullopt, "Unable to read " + name + ".", deploy},
        {R"({"version":"1","environment":"dev"})",
         "`" + name + "` was created for the \"dev\" environment, but you are using \"prod\".",
         "Deploy this project to the active environment, or rerun the command with the environment recorded in `" + name + "`."},
        {R"({"version":"1","environment":"prod","workerId":""})", "No deployed worker is configured in `" + name + "`.", deploy},
        {R"({"version":"1","environment":"prod","workerId":"my-worker"})",
         "Invalid worker ID `my-worker` in `" + name + "`. Expected a UUID.", "Run `lmr workers deploy` to recreate `" + name + "`."},
    };
    for (const auto& c : cases) {
        // Clears the previous row's file so that a row without text really runs without one. On
        // the first pass there is nothing to remove, which std::filesystem::remove reports as
        // false and not as an error.
        std::filesystem::remove(*file);
        if (c.text) dir.write("workers.json", *c.text);
        auto refused = require_deployed_worker(config::Environment::Prod, file);
        ASSERT_FALSE(refused) << c.message;
        EXPECT_EQ(refused.error().message(), c.message);
        EXPECT_EQ(refused.error().hint(), c.hint);
        EXPECT_EQ(refused.error().exit_code(), 1);
    }
    dir.write("workers.json", "{");
    // Broken JSON shares the "Unable to read" opening with a missing file, but a colon and the
    // cause follow instead of a full stop. Just the prefix is compared, so the parser's wording
    // may change freely.
    EXPECT_TRUE(require_deployed_worker(config::Environment::Prod, file).error().message().starts_with("Unable to read " + name + ": "));
    dir.write("workers.json", std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
    EXPECT_EQ(require_deployed_worker(config::Environment::Prod, file).value(), kWorker);
}

class CustomBlockMake : public ::testing::Test {
protected:
    // Sets up a run that succeeds as far as the parent: a valid project file, one deployed block
    // and a working definition update. Tests add the page, block and append replies they need.
    CustomBlockMake() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        env.set("NO_COLOR", "1");
        context.project_file = project.path() / "workers.json";
        project.write("workers.json", std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
        // With a single deployed block, the tests can leave the key out. Its key "board" also
        // becomes the title of a new private page.
        svc.on("POST", "/api/v3/workersListCapabilities",
               Reply::json(R"({"capabilities":[{"_tag":"custom_block","key":"board","state":{"definitionId":"def-1"}}]})"));
        // Answers the request that sets the definition on the new block. A test can register the
        // same method and path again to replace this reply, as the trash test does to make it
        // fail.
        svc.on("PATCH", "/v1/blocks/" + std::string(kNewBlock), Reply::json("{}"));
    }

    // A plain target is looked up as a page first and as a block when the service says so. With
    // nested set, the target goes straight to the block lookup. Without a target the command
    // creates a private page.
    CustomBlockMakeArgs args(std::optional<std::string> target = std::nullopt, bool nested = false) {
        CustomBlockMakeArgs a;
        a.lumora_version = "2026-03-11";
        if (target) a.target = CustomBlockTarget{*target, !nested, nested ? std::optional(TargetLinkKind::Nested) : std::nullopt};
        return a;
    }
    void append_answers(const std::string& parent, Reply reply) {
        svc.on("PATCH", "/v1/blocks/" + parent + "/children", std::move(reply));
    }
    static Reply appended() { return Reply::json(std::string(R"({"results":[{"id":")") + kNewBlock + R"("}]})"); }
    // Keeps the public API calls and leaves out the capabilities lookup under /api/v3/. Each entry
    // is method, path and body joined by spaces, so a GET without a body ends in a space, which
    // expected values must include.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : svc.requests()) {
            if (r.path.starts_with("/v1/")) out.push_back(r.method + " " + r.path + " " + r.body);
        }
        return out;
    }

    e2e::FakeService svc;
    testing::TempDir home;
    testing::TempDir project;
    MapEnv env;
    output::StringSink out, err;
    // Built from out, err and env, and context in turn from console. Members are initialised in
    // declaration order, so these must stay below the members they use.
    output::Console console{out, err, false, env};
    CommandContext context{console};
};

TEST_F(CustomBlockMake, OnANewPrivatePage) {
    svc.on("POST", "/v1/pages", Reply::json(std::string(R"({"id":")") + kPage + R"(","url":")" + kPageUrl + "\"}"));
    append_answers(kPage, appended());
    auto a = args();
    a.json = true;
    ASSERT_TRUE(run_custom_block_make(context, a)) << err.text();
    // The order matters: the page must exist before anything can be appended, and the append reply
    // supplies the ID for the last call. The block is placed empty first and gets its definition
    // in a request of its own.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           R"(POST /v1/pages {"properties":{"title":{"title":[{"text":{"content":"board"},"type":"text"}]}}})",
                           "PATCH /v1/blocks/" + std::string(kPage) +
                               R"(/children {"children":[{"custom_block":{},"type":"custom_block"}]})",
                           "PATCH /v1/blocks/" + std::string(kNewBlock) + R"( {"custom_block":{"definition_id":"def-1"}})",
                       }));
    EXPECT_EQ(svc.requests_to("/api/v3/workersListCapabilities").at(0).body, std::string(R"({"workerId":")") + kWorker + "\"}");
    // block_url is the page URL plus the new block's ID without hyphens as fragment. Comparing the
    // whole text also pins the key order, the indent and the final newline.
    EXPECT_EQ(out.text(), std::string("{\n  \"block_id\": \"") + kNewBlock + "\",\n  \"block_url\": \"" + kPageUrl +
                              "#0f0f0f0f111122223333444444444444\",\n  \"definition_id\": \"def-1\",\n  \"key\": \"board\",\n"
                              "  \"page_id\": \"" + kPage + "\",\n  \"page_url\": \"" + kPageUrl + "\"\n}\n");
}

TEST_F(CustomBlockMake, UnderABlockFoundAfterThePageLookup) {
    // This 400 with exactly this kind of message is what is_block_not_page_error recognises, and
    // it sends the command on to the block lookup instead of failing.
    svc.on("GET", "/v1/pages/" + std::string(kBlock),
           Reply::json(R"({"object":"error","code":"validation_error","message":"Provided ID is a block, not a page."})", 400));
    svc.on("GET", "/v1/blocks/" + std::string(kBlock), Reply::json(std::string(R"({"id":")") + kBlock + R"(","type":"callout"})"));
    append_answers(kBlock, appended());
    ASSERT_TRUE(run_custom_block_make(context, args(kBlock))) << err.text();
    // Without a terminal or the json flag the result is one tab-separated line: key, definition
    // ID, block ID.
    EXPECT_EQ(out.text(), "board\tdef-1\t" + std::string(kNewBlock) + "\n");
    // requests_to matches the whole path: the page lookup under /v1/pages/ was made in this test
    // and still does not count here.
    EXPECT_EQ(svc.requests_to("/v1/pages").size(), 0u) << "no private page";
}

TEST_F(CustomBlockMake, OnAnExistingCustomBlockOnlyTheDefinitionChanges) {
    // The type custom_block makes the target itself the block to update. No append reply is
    // registered, as no child is added.
    svc.on("GET", "/v1/blocks/" + std::string(kBlock), Reply::json(std::string(R"({"id":")") + kBlock + R"(","type":"custom_block"})"));
    svc.on("PATCH", "/v1/blocks/" + std::string(kBlock), Reply::json("{}"));
    console.stdin_terminal = true;
    output::StringSink terminal_out{true}, terminal_err{true};
    output::Console on_terminal{terminal_out, terminal_err, true, env};
    CommandContext human{on_terminal};
    // The new context knows nothing of the fixture's project file, so it has to be handed over or
    // the worker could not be found there.
    human.project_file = context.project_file;
    ASSERT_TRUE(run_custom_block_make(human, args(kBlock, true))) << terminal_err.text();
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "GET /v1/blocks/" + std::string(kBlock) + " ",
                           "PATCH /v1/blocks/" + std::string(kBlock) + R"( {"custom_block":{"definition_id":"def-1"}})",
                       }));
    // On a terminal the success line goes to standard error and standard output stays empty.
    EXPECT_EQ(terminal_out.text(), "");
    EXPECT_EQ(terminal_err.text(), "✔ Made custom block: " + std::string(kBlock) + "\n");
}

TEST_F(CustomBlockMake, ParentFailures) {
    svc.on("GET", "/v1/pages/" + std::string(kPage), Reply::json(R"({"code":"object_not_found","message":"nope"})", 404));
    svc.on("GET", "/v1/blocks/" + std::string(kPage), Reply::json(R"({"code":"object_not_found","message":"nope"})", 404));
    auto missing = run_custom_block_make(context, args(kPage));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Could not find parent page or block `" + std::string(kPage) + "`.");
    EXPECT_EQ(missing.error().hint(), "Check the parent ID or URL, and confirm the parent is shared with this integration.");
    // The two 404 replies are turned into one error about the parent, so no API status is left on
    // it.
    EXPECT_EQ(missing.error().status(), std::nullopt);

    // Replaces the 404 from above: the page is now found, and the refusal comes from the append
    // instead.
    svc.on("GET", "/v1/pages/" + std::string(kPage), Reply::json(std::string(R"({"id":")") + kPage + R"(","url":")" + kPageUrl + "\"}"));
    append_answers(kPage, Reply::json(R"({"code":"restricted_resource","message":"no"})", 403));
    auto denied = run_custom_block_make(context, args(kPage));
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message(), "Cannot add content to parent `" + std::string(kPage) + "`.");
    EXPECT_EQ(denied.error().exit_code(), 5);
    // Each of the two runs makes one GET on this path. Moving the page to the trash would be a
    // PATCH on the same path and raise the count to 3, so a page the command did not create is
    // left alone.
    EXPECT_EQ(svc.requests_to("/v1/pages/" + std::string(kPage)).size(), 2u) << "nothing archived: only the two lookups";

    svc.on("POST", "/v1/pages", Reply::json(R"({"code":"restricted_resource","message":"no"})", 403));
    auto no_page = run_custom_block_make(context, args());
    ASSERT_FALSE(no_page);
    EXPECT_EQ(no_page.error().message(), "Could not create a private page.");
    EXPECT_EQ(no_page.error().hint(), "Pass `--target <id-or-url>`, or use credentials that can create private pages.");
    EXPECT_EQ(out.text(), "");
}

TEST_F(CustomBlockMake, AFailureAfterThePrivatePageMovesItToTheTrash) {
    svc.on("POST", "/v1/pages", Reply::json(std::string(R"({"id":")") + kPage + R"(","url":")" + kPageUrl + "\"}"));
    // The append itself succeeds but gives no block ID. The command then knows of the page alone,
    // so that is all it can clean up.
    append_answers(kPage, Reply::json(R"({"results":[]})"));
    svc.on("PATCH", "/v1/pages/" + std::string(kPage), Reply::json("{}"));
    auto failed = run_custom_block_make(context, args());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Could not read the new custom block ID from the append response.");
    // A hint appears when cleaning up fails. Here the page was moved, so there is nothing for the
    // user to do by hand.
    EXPECT_EQ(failed.error().hint(), std::nullopt);
    EXPECT_EQ(calls().back(), "PATCH /v1/pages/" + std::string(kPage) + R"( {"in_trash":true})");

    // The block was made but its definition could not be set: both go, the
    // block first; what could not be moved becomes the hint.
    append_answers(kPage, appended());
    // Setting the definition and moving the block to the trash are both a PATCH on this path, so
    // one reply makes both fail.
    svc.on("PATCH", "/v1/blocks/" + std::string(kNewBlock), Reply::json(R"({"code":"internal","message":"down"})", 500));
    svc.on("PATCH", "/v1/pages/" + std::string(kPage), Reply::json(R"({"code":"internal","message":"busy"})", 500));
    auto both = run_custom_block_make(context, args());
    ASSERT_FALSE(both);
    auto sent = calls();
    // Must be fatal: with fewer than two calls the unsigned subtraction below would wrap and index
    // far outside the vector.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "PATCH /v1/blocks/" + std::string(kNewBlock) + R"( {"in_trash":true})");
    EXPECT_EQ(sent.back(), "PATCH /v1/pages/" + std::string(kPage) + R"( {"in_trash":true})");
    ASSERT_TRUE(both.error().hint());
    EXPECT_TRUE(both.error().hint()->starts_with("The command could not archive custom block `" + std::string(kNewBlock) + "` ("))
        << *both.error().hint();
    // Failures are joined with "; " in the order of the attempts, so the page follows the block in
    // the hint.
    EXPECT_NE(both.error().hint()->find("; private page `" + std::string(kPage) + "` ("), std::string::npos);
    EXPECT_TRUE(both.error().hint()->ends_with(". Clean up the remaining resources before retrying."));
    EXPECT_EQ(both.error().status(), 500);
}

TEST_F(CustomBlockMake, ArchiveLeavesAHintlessKindAlone) {
    svc.on("PATCH", "/v1/pages/p", Reply::json(R"({"code":"internal","message":"down"})", 500));
    // The older API version is the point of this client: it makes the request body say "archived",
    // where the runs above, with 2026-03-11, send "in_trash".
    auto api = build_custom_block_api_client(context, "tok", std::string("2025-09-03"));
    ASSERT_TRUE(api);
    CliError json_error = CliError::json("bad", Cause("x"));
    // The page cannot be archived, which would normally become the hint. An error of the Json kind
    // comes back without one, so the failed cleanup leaves no trace on it.
    CliError kept = archive_created_resources(
        {json_error, *api, CustomBlockParent{CustomBlockParent::Kind::Page, "p", "u"}, std::nullopt, true});
    EXPECT_EQ(kept.kind(), CliError::Kind::Json);
    EXPECT_EQ(kept.hint(), std::nullopt);
    EXPECT_EQ(svc.requests_to("/v1/pages/p").at(0).body, R"({"archived":true})");
    // With the last argument false the page is not the command's to remove: no request goes out,
    // so the count stays at the 1 from the call above, and the hint "h" survives.
    CliError untouched = archive_created_resources({CliError::api("m", "h"), *api,
                                                    CustomBlockParent{CustomBlockParent::Kind::Page, "p", "u"}, std::nullopt, false});
    EXPECT_EQ(untouched.hint(), "h");
    EXPECT_EQ(svc.requests_to("/v1/pages/p").size(), 1u);
}

}  // namespace
}  // namespace lmr::commands::workers
