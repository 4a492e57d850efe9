/*
 * Checks that what is looked up from a worker's loaded lists, the sync status of each capability
 * and the capability and runs behind a capability screen, stays right however those lists change.
 * Each test runs a table of steps in order against one fixture, so a step starts from what the
 * step before it left. Most steps hand a reply to apply_fetch_result, as a finished fetch would,
 * and a few write to the state directly. Statuses and runs are read twice after a step, so that an
 * answer kept by the first read is tested too.
 */
#include "tui/app/workers/capability_links.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../../app_fixture.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using records::CapabilityType;
using Strings = std::vector<std::string>;

class CapabilityLinksTest : public AppTest {
protected:
    void SetUp() override {
        load_workers({worker("w1", "alpha")});
        // The helpers below reach w1 through details(), which throws when the worker has no detail
        // state, so the state must exist before the first step runs.
        ensure_worker_details(screen(), app.workers, app.worker_details);
    }

public:
    // The steps' changes reach the fixture through these.
    WorkerDetailState& state() { return details("w1"); }
    TuiApp& the_app() { return app; }

    // Replaces w1's whole list; the reply sets no webhook base URL.
    void capabilities(std::vector<records::Capability> caps) {
        records::ListCapabilitiesResponse reply;
        reply.capabilities = std::move(caps);
        apply_fetch_result(app, FetchResult{FetchResult::Capabilities{"w1", std::move(reply)}});
    }
    void statuses(std::vector<records::SyncTaskStatus> list) {
        apply_fetch_result(app, FetchResult{FetchResult::SyncStatus{"w1", std::move(list)}});
    }
    // With append the list is added after the runs already held, otherwise it takes their place.
    // No cursor is given, so no older page is announced.
    void runs(std::vector<records::Run> list, bool append = false) {
        apply_fetch_result(app, FetchResult{FetchResult::Runs{"w1", records::ListRunsResponse{std::move(list), std::nullopt}, append}});
    }

    // Each capability's status word, or "-", from what is kept; checked
    // against a search of every key.
    Strings status_words() {
        Strings out;
        const auto* caps = loaded(state().capabilities);
        if (!caps) return out;
        for (std::size_t i = 0; i < caps->size(); ++i) {
            const records::SyncTaskStatus* kept = capability_status(state(), i);
            // The pointers are compared, not the statuses, so the lookup must give the very
            // element in the loaded list and not an equal one left from an earlier list.
            EXPECT_EQ(kept, status_for_capability(loaded(state().sync_status), *(*caps)[i])) << i;
            out.push_back(kept ? kept->status : "-");
        }
        return out;
    }
};

// The status kept for each capability follows the capabilities and the
// statuses through every way they change, lists of the same length included.
TEST_F(CapabilityLinksTest, KeptStatusesFollowCapabilitiesAndStatuses) {
    // 2 MiB of one letter. Two steps capture it by reference, so it has to be declared before the
    // table and outlive it.
    const std::string long_key = std::string(std::size_t{2} << 20, 'k');
    struct Step {
        const char* what;
        std::function<void(CapabilityLinksTest&)> change;
        Strings words;
    };
    // A status belongs to a capability by key and type, not by position: a and b get "a-ok" and
    // "b-sync" although the statuses arrive as b, a. When a's status turns into an AiConnector
    // one, a, still tagged "sync", loses it and shows "-"; it shows "a-ai" once its tag is
    // "ai_connector". Capabilities tagged "tool", "oauth" or "webhook" are matched with the Sync
    // status of their key.
    const Step steps[] = {
        {"capabilities before statuses", [](auto& t) { t.capabilities({capability("a", "sync"), capability("b", "tool")}); }, {"-", "-"}},
        {"statuses arrive",
         [](auto& t) { t.statuses({task("b", CapabilityType::Sync, "b-sync"), task("a", CapabilityType::Sync, "a-ok")}); },
         {"a-ok", "b-sync"}},
        {"statuses replaced, same length",
         [](auto& t) { t.statuses({task("b", CapabilityType::Sync, "b2"), task("a", CapabilityType::AiConnector, "a-ai")}); },
         {"-", "b2"}},
        {"capabilities replaced, same length",
         [](auto& t) { t.capabilities({capability("a", "ai_connector"), capability("b", "sync")}); }, {"a-ai", "b2"}},
        {"refresh, then the capabilities reloaded",
         [&](auto& t) {
             // The refresh drops the capabilities but leaves the statuses, so b must find "b2"
             // again as soon as the new list is in, with no new statuses.
             t.state().capabilities = NotLoaded{};
             t.capabilities({capability(long_key, "sync"), capability("b", "oauth")});
         },
         {"-", "b2"}},
        {"a long key gets its status",
         [&](auto& t) { t.statuses({task(long_key, CapabilityType::Sync, "long"), task("b", CapabilityType::Sync, "b3")}); },
         {"long", "b3"}},
        {"statuses failed to load, kept as they were",
         [](auto& t) { apply_fetch_result(t.the_app(), FetchResult{FetchResult::SyncStatus{"w1", std::unexpected(ErrorReport{"no", std::nullopt, std::nullopt, ErrorCategory::Api})}}); },
         {"long", "b3"}},
        {"statuses set in place",
         [](auto& t) { t.state().sync_status = Loaded<std::vector<records::SyncTaskStatus>>{{task("b", CapabilityType::Sync, "b4")}}; },
         {"-", "b4"}},
        {"fewer capabilities", [](auto& t) { t.capabilities({capability("b", "webhook")}); }, {"b4"}},
    };
    for (const auto& step : steps) {
        step.change(*this);
        EXPECT_EQ(status_words(), step.words) << step.what;
        EXPECT_EQ(status_words(), step.words) << step.what << ", asked again";
    }
}

// The capability screen's capability and runs follow new lists.
TEST_F(CapabilityLinksTest, CapabilityScreenFollowsItsLists) {
    // The screen names its worker and the capability key "job" and holds no pointer into the
    // lists, so it stays usable while they are replaced.
    const CapabilityDetailScreen cap_screen{"w1", "job", "b"};
    auto run_ids = [&] {
        Strings out;
        for (const auto* r : capability_runs(cap_screen, state())) out.push_back(r->run_id);
        return out;
    };
    auto key = [&] {
        const auto position = screen_capability_position(cap_screen, state());
        // The list is dereferenced only once a position was found, which needs a loaded list.
        return position ? (*loaded(state().capabilities))[*position]->tag : std::string("-");
    };
    struct Step {
        const char* what;
        std::function<void(CapabilityLinksTest&)> change;
        std::string tag;
        Strings runs;
    };
    // The two lookups match differently. Runs are taken when their name contains the key in the
    // same case: "a job" and "jobs" count, "JOB" does not. The capability needs the exact key, so
    // "jo" and "jobs" give "-". Runs are also found while no such capability is loaded.
    const Step steps[] = {
        {"nothing loaded", [](auto&) {}, "-", {}},
        {"runs first", [](auto& t) { t.runs({run("r1", "job-1"), run("r2", "other"), run("r3", "a job")}); }, "-", {"r1", "r3"}},
        {"capabilities", [](auto& t) { t.capabilities({capability("other", "tool"), capability("job", "action")}); }, "action", {"r1", "r3"}},
        {"runs replaced, same length", [](auto& t) { t.runs({run("r4", "x"), run("r5", "jobs"), run("r6", "JOB")}); }, "action", {"r5"}},
        {"runs appended", [](auto& t) { t.runs({run("r7", "job")}, true); }, "action", {"r5", "r7"}},
        {"capabilities replaced, same length",
         [](auto& t) { t.capabilities({capability("job", "tool"), capability("else", "action")}); }, "tool", {"r5", "r7"}},
        {"the capability gone", [](auto& t) { t.capabilities({capability("jo", "tool"), capability("jobs", "tool")}); }, "-", {"r5", "r7"}},
        {"runs emptied", [](auto& t) { t.runs({}); }, "-", {}},
    };
    for (const auto& step : steps) {
        step.change(*this);
        EXPECT_EQ(key(), step.tag) << step.what;
        EXPECT_EQ(run_ids(), step.runs) << step.what;
        EXPECT_EQ(run_ids(), step.runs) << step.what << ", asked again";
    }
}

}  // namespace
}  // namespace lmr::tui
