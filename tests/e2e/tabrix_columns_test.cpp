// `lmr tabrix columns` through the real binary: the optimisation wait as the
// service sees it (the moments its requests arrive), and the hint of a change
// whose outcome is unknown.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "tabrix_sandbox.hpp"

namespace lmr::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string optimization(bool ready) {
    return std::string(R"({"tableId":"t1","columnId":"c1","ready":)") + (ready ? "true" : "false") +
           R"(,"indexes":[{"id":"i1","name":"n","accessMethod":"btree","target":"value","status":")" +
           (ready ? "ready" : "building") + "\"}]}";
}

class TabrixColumns : public ::testing::Test {
protected:
    TabrixColumns() {
        prepare_tabrix_sandbox(sandbox, svc);
    }
    ~TabrixColumns() override {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        release.notify_all();
    }

    // Answers the optimisation operations: the first poll answers
    // `polls[0]`, and so on; a poll past the list hangs until the test ends.
    // The optimisation request itself is answered after `first_reply_takes`.
    void script(std::vector<bool> polls, milliseconds first_reply_takes = milliseconds(0)) {
        svc.on("POST", "/api/v3/tabrixCli", [this, polls, first_reply_takes](const RecordedRequest& request) {
            std::string type = nlohmann::json::parse(request.body)["operation"]["type"];
            std::unique_lock lock(mutex);
            arrivals.push_back({type, Clock::now()});
            if (type == "optimizeColumn") {
                lock.unlock();
                std::this_thread::sleep_for(first_reply_takes);
                return Reply::json(optimization(false));
            }
            std::size_t poll = arrivals.size() - 2;
            if (poll < polls.size()) return Reply::json(optimization(polls[poll]));
            release.wait_for(lock, std::chrono::seconds(30), [this] { return released; });
            return Reply::json(optimization(true));
        });
    }

    // Declared before the service, which stops (and lets a released poll
    // finish) before they go.
    std::mutex mutex;
    std::condition_variable release;
    bool released = false;
    std::vector<std::pair<std::string, Clock::time_point>> arrivals;
    FakeService svc;
    Sandbox sandbox;
};

TEST_F(TabrixColumns, TheWaitPollsOnceASecondUntilReady) {
    script({false, false, true});
    auto r = sandbox.run({"tabrix", "columns", "optimize", "t1", "c1", "--wait", "--plain"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "i1\tScalar filters and sorting\tready\n");
    std::lock_guard lock(mutex);
    ASSERT_EQ(arrivals.size(), 4u);
    EXPECT_EQ(arrivals[0].first, "optimizeColumn");
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        EXPECT_EQ(arrivals[i].first, "getColumnOptimization");
        EXPECT_GE(arrivals[i].second - arrivals[i - 1].second, milliseconds(1000)) << "poll " << i;
    }
}

TEST_F(TabrixColumns, ASlowFirstReplyLeavesTheWholeTimeoutForPolling) {
    // The first reply outlasts the timeout; it cannot be gated, since what
    // is shown is that the program's own clock has passed the timeout. The
    // poll falls due a second after the reply, two before the deadline, so
    // a busy machine still makes it.
    script({true}, milliseconds(4000));
    RunOptions as_shipped;
    as_shipped.program = shipped_lmr_binary();
    auto r = sandbox.run({"tabrix", "columns", "optimize", "t1", "c1", "--wait", "--timeout", "3", "--plain"}, as_shipped);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "i1\tScalar filters and sorting\tready\n");
    EXPECT_EQ(r.err, "");
    std::lock_guard lock(mutex);
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[1].first, "getColumnOptimization");
}

TEST_F(TabrixColumns, TheDeadlineAbandonsAPollThatHangs) {
    // A poll that never answers: with --timeout 4 it is sent a second after
    // the request and given up when the four seconds are over (the three
    // seconds between leave room for a busy machine); with --timeout 1 the
    // deadline comes before any poll.
    struct Case {
        const char* timeout;
        std::size_t polls;
    };
    for (const Case c : {Case{"4", 1}, Case{"1", 0}}) {
        {
            std::lock_guard lock(mutex);
            arrivals.clear();
        }
        script({});
        const auto launched = Clock::now();
        auto r = sandbox.run({"tabrix", "columns", "optimize", "t1", "c1", "--wait", "--timeout", c.timeout, "--plain"});
        const auto ended = Clock::now();
        EXPECT_EQ(r.exit_code, 1) << c.timeout;
        EXPECT_EQ(r.err,
                  "error: Timed out waiting for column optimization.\n"
                  "  hint: Background builds continue. Run `lmr tabrix columns optimize t1 c1 --dry-run` to check their "
                  "status.\n");
        std::lock_guard lock(mutex);
        ASSERT_EQ(arrivals.size(), 1 + c.polls) << c.timeout;
        // The deadline counts from the first reply, and is kept.
        EXPECT_GE(ended - launched, std::chrono::seconds(std::stoi(c.timeout))) << c.timeout;
        // Far less than the 30 s the poll would have hung.
        EXPECT_LT(ended - arrivals[0].second, std::chrono::seconds(10)) << c.timeout;
        if (c.polls) {
            EXPECT_GE(arrivals[1].second - arrivals[0].second, milliseconds(1000));
        }
    }
}

TEST_F(TabrixColumns, OnlyAnUnknownOutcomeGetsTheRecheckHint) {
    const std::string recheck = "  hint: The outcome is unknown. Run `lmr tabrix tables get t1` before retrying.\n";
    struct Case {
        const char* what;
        Reply reply;
        std::string base_url;
        int exit_code;
        std::string err;
    };
    const Case cases[] = {
        {"503", Reply::json(R"({"message":"busy"})", 503), svc.base_url(), 5,
         "error: Failed to delete TABRIX column: 503 Service Unavailable {\"message\":\"busy\"}\n" + recheck},
        {"409", Reply::json(R"({"message":"in use"})", 409), svc.base_url(), 5,
         "error: Failed to delete TABRIX column: 409 Conflict {\"message\":\"in use\"}\n"},
        {"undecodable", Reply::json("{}"), svc.base_url(), 5, "error: Failed to parse Failed to delete TABRIX column\n"},
        {"unauthorized", Reply::json(R"({"message":"no"})", 401), svc.base_url(), 4,
         "error: Failed to delete TABRIX column: unauthorized\n  hint: run `lmr login` to authenticate\n"},
        {"no service", Reply::json("{}"), "http://127.0.0.1:1", 5, "error: Failed to delete TABRIX column\n" + recheck},
    };
    for (const auto& c : cases) {
        svc.on("POST", "/api/v3/tabrixCli", c.reply);
        RunOptions options;
        options.env["LUMORA_BASE_URL"] = c.base_url;
        auto r = sandbox.run({"tabrix", "columns", "rm", "t1", "c1", "--yes"}, options);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

}  // namespace
}  // namespace lmr::e2e
