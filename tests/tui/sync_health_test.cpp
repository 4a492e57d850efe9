// The health word read from a sync status reply piece by piece is the word
// of the reply read whole, at every cut; a reply that does not decode has none.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "records/piece_cuts.hpp"
#include "records/record.hpp"
#include "records/sync.hpp"
#include "records/sync_reply_text.hpp"
#include "tui/sync_health.hpp"

namespace lmr::tui {
namespace {

using records::testing::Cut;
using records::testing::expand_sync_text;
using records::testing::sync_task;

// One row of the table. The body goes both to the whole-reply decoder and, in pieces, to the
// reader, and both must come to `health`. An empty optional and an empty string are different
// results: with no enabled task there is no word, while an enabled task whose status is "" gives
// the word "".
struct Case {
    std::string name;
    std::string body;
    // The word the whole reply gives, or nothing; `decodes` false when it is refused.
    std::optional<std::string> health;
    // True by default, so only the refused replies spell it out. Such a row must leave `health`
    // empty, because a whole reply that fails to decode is compared as having no word.
    bool decodes = true;
};

// Joins tasks that are already JSON text, with no escaping or checking, so a case can pass a
// deliberately broken task through. An empty list gives `{"syncTasks":[]}`.
std::string reply(const std::vector<std::string>& tasks) {
    std::string out = R"({"syncTasks":[)";
    // The comma goes before each task but the first, so two tasks a and b come out as `a,b` with
    // none trailing.
    for (std::size_t i = 0; i < tasks.size(); ++i) out += (i ? "," : "") + tasks[i];
    return out + "]}";
}

// A task whose `from` was made `to`.
std::string edited(std::string task, std::string_view from, std::string_view to) {
    // Only the first match is replaced. Callers rely on this: with "{" as `from`, the edit lands
    // on the brace that opens the task and not on one nested inside it.
    auto at = task.find(from);
    // A text that is not found is reported as a failure instead of being passed over. Otherwise a
    // change in the wording of the sample task would leave a case testing the unedited task,
    // perhaps still passing.
    if (at == std::string::npos) {
        ADD_FAILURE() << "no `" << from << "` in " << task;
        return task;
    }
    return task.replace(at, from.size(), to);
}

// A task with `disabled` and `status` given, `disabled` before or after it.
std::string task_with(std::string_view status, bool disabled, bool disabled_first) {
    // The sample is made with an empty status and a false flag so that the exact text of both
    // members is known and can be cut out below. Each cut takes the comma after the member too,
    // which keeps the rest of the object well formed.
    std::string task = sync_task("", false);
    task = edited(task, R"("status":"",)", "");
    task = edited(task, R"("disabled":false,)", "");
    std::string members = fmt::format(R"("status":"{}")", status);
    std::string flag = fmt::format(R"("disabled":{})", disabled ? "true" : "false");
    // Both members go in right after the opening brace, ahead of the rest of the task. With
    // "error", true and the flag last, the task starts `{"status":"error","disabled":true,`.
    return edited(task, "{", "{" + (disabled_first ? flag + "," + members : members + "," + flag) + ",");
}

std::vector<Case> cases() {
    // Shared by three rows: taken as it is, with text added after it, and without its last byte,
    // the closing brace. The two refused forms thus differ from an accepted reply only at the very
    // end.
    const std::string paused_then_healthy = reply({sync_task("paused"), sync_task("healthy")});
    const std::string long_word(100000, 'w');
    const std::size_t kept = kHealthWordKept;
    // In the rows of the summary's rules, an enabled error wins wherever it stands, then an
    // enabled warning, and failing both the first enabled task's word is taken. Healthy, warning,
    // error gives "error"; healthy then paused gives "healthy". Disabled tasks count for nothing,
    // but must still decode.
    return {
        // The summary's rules.
        {"no tasks", R"({"syncTasks":[]})", std::nullopt},
        {"healthy", reply({sync_task("healthy"), sync_task("healthy")}), "healthy"},
        {"error", reply({sync_task("healthy"), sync_task("warning"), sync_task("error")}), "error"},
        {"warning", reply({sync_task("healthy"), sync_task("warning")}), "warning"},
        {"paused first", paused_then_healthy, "paused"},
        {"healthy then paused", reply({sync_task("healthy"), sync_task("paused")}), "healthy"},
        {"a disabled error beside a healthy task", reply({sync_task("error", true), sync_task("healthy")}), "healthy"},
        {"only a disabled error", reply({sync_task("error", true)}), std::nullopt},
        {"a disabled warning beside a paused task", reply({sync_task("warning", true), sync_task("paused")}), "paused"},
        {"the first enabled task's word", reply({sync_task("paused", true), sync_task("syncing"), sync_task("healthy")}), "syncing"},
        {"an unknown status word", reply({sync_task("degraded")}), "degraded"},
        {"an empty status word", reply({sync_task(""), sync_task("healthy")}), ""},
        {"a word that starts like error", reply({sync_task("healthy"), sync_task("errors")}), "healthy"},
        {"a word that ends like warning", reply({sync_task("prewarning"), sync_task("healthy")}), "prewarning"},
        {"a long first word", reply({sync_task(long_word), sync_task("error", true)}), std::string(kHealthWordKept, 'w')},
        {"a long word after error's letters", reply({sync_task("error" + long_word), sync_task("healthy")}),
         "error" + std::string(kHealthWordKept - 5, 'w')},
        // Words past what a row keeps: the whole reply's word, cut there on a
        // character boundary of the decoded text.
        {"a word one byte short of the bound", reply({sync_task(std::string(kept - 1, 'a'))}), std::string(kept - 1, 'a')},
        {"a word at the bound", reply({sync_task(std::string(kept, 'a'))}), std::string(kept, 'a')},
        {"a word one byte past the bound", reply({sync_task(std::string(kept + 1, 'a'))}), std::string(kept, 'a')},
        {"a word of a few KiB", reply({sync_task(std::string(5000, 'b')), sync_task("healthy")}), std::string(kept, 'b')},
        {"a word of several MiB", reply({sync_task(std::string(3 << 20, 'c')), sync_task("error", true)}), std::string(kept, 'c')},
        {"a disabled word of several MiB", reply({sync_task(std::string(3 << 20, 'c'), true), sync_task("healthy")}), "healthy"},
        {"a disabled word of several MiB, its flag after it", reply({task_with(std::string(3 << 20, 'c'), true, false)}), std::nullopt},
        {"an escape ending at the bound", reply({sync_task(std::string(kept - 2, 'a') + R"(\u00e9)")}), std::string(kept - 2, 'a') + "\xC3\xA9"},
        {"an escape across the bound", reply({sync_task(std::string(kept - 1, 'a') + R"(\u00e9)")}), std::string(kept - 1, 'a')},
        {"a surrogate pair across the bound", reply({sync_task(std::string(kept - 2, 'a') + R"(\ud83d\ude00)")}), std::string(kept - 2, 'a')},
        {"a line feed at the bound", reply({sync_task(std::string(kept - 1, 'a') + R"(\nz)")}), std::string(kept - 1, 'a') + "\n"},
        {"UTF-8 across the bound", reply({sync_task(std::string(kept - 3, 'a') + "\xF0\x9F\x98\x80")}), std::string(kept - 3, 'a')},
        {"UTF-8 ending at the bound", reply({sync_task(std::string(kept - 2, 'a') + "\xC3\xA9")}), std::string(kept - 2, 'a') + "\xC3\xA9"},
        {"a word that starts as healthy", reply({sync_task("healthy" + std::string(kept, 'y'))}), "healthy" + std::string(kept - 7, 'y')},
        // Where the status and the flag stand.
        {"disabled after status", reply({task_with("error", true, false), task_with("warning", false, false)}), "warning"},
        {"disabled before status", reply({task_with("error", true, true), task_with("warning", false, true)}), "warning"},
        {"the first enabled word, flags after the words",
         reply({task_with("paused", true, false), task_with("syncing", false, false), task_with("healthy", false, false)}), "syncing"},
        {"enabled error, flag after status", reply({task_with("healthy", false, false), task_with("error", false, false)}), "error"},
        {"status key written with an escape", reply({edited(sync_task("healthy"), R"("status")", R"("st\u0061tus")"), sync_task("healthy", true)}),
         "healthy"},
        {"status word written with escapes", reply({sync_task("healthy"), sync_task(R"(\u0065rr\u006fr)")}), "error"},
        {"disabled key written with an escape", reply({edited(sync_task("error"), R"("disabled":false)", R"("d\u0069sabled":true)")}), std::nullopt},
        {"tasks in array form",
         expand_sync_text(R"({"syncTasks":[["k","sync","error",false,[],null,null,null,null,true,null,$STATS,null],)"
                          R"(["k","sync","warning",false,[],null,null,null,null,false,null,$STATS,null]]})"),
         "warning"},
        {"reply in array form", "[[" + sync_task("paused") + "," + sync_task("error", true) + "]]", "paused"},
        // Other members named like the ones that count.
        {"a check in error", reply({edited(sync_task("healthy"), R"("status":"ok")", R"("status":"error")")}), "healthy"},
        {"a status in an unknown member", reply({edited(sync_task("healthy"), "{", R"({"extra":{"status":"error","disabled":false},)")}), "healthy"},
        {"a status in the schedule", reply({edited(sync_task("warning"), R"("type":"interval")", R"("status":"error","disabled":true)")}), "warning"},
        {"tasks beside the tasks", R"({"other":[{"status":"error","disabled":false}],"syncTasks":[)" + sync_task("healthy") + "]}", "healthy"},
        {"the tasks key written with an escape", R"({"\u0073yncTasks":[)" + sync_task("warning") + "]}", "warning"},
        {"a status beside the tasks", R"({"status":"error","disabled":false,"syncTasks":[)" + sync_task("healthy") + "]}", "healthy"},
        // Replies that do not decode.
        {"a mistyped flag", reply({edited(sync_task("healthy"), R"("disabled":false)", R"("disabled":"false")")}), std::nullopt, false},
        {"a mistyped status", reply({edited(sync_task("healthy"), R"("status":"healthy")", R"("status":1)")}), std::nullopt, false},
        {"a mistyped stats field after a decided word",
         reply({sync_task("error"), edited(sync_task("healthy"), R"("totalUpsertsProcessed":7)", R"("totalUpsertsProcessed":-7)")}), std::nullopt, false},
        {"an unknown capability type", reply({edited(sync_task("healthy"), R"("sync")", R"("other")")}), std::nullopt, false},
        {"a status repeated", reply({edited(sync_task("healthy"), R"("executing")", R"("status":"error","executing")")}), std::nullopt, false},
        {"a disabled task missing its status", reply({edited(sync_task("healthy", true), R"("status":"healthy",)", "")}), std::nullopt, false},
        {"a check missing its slug", reply({edited(sync_task("healthy"), R"("slug":"auth",)", "")}), std::nullopt, false},
        {"text after the reply", paused_then_healthy + " ,", std::nullopt, false},
        {"a reply cut short", paused_then_healthy.substr(0, paused_then_healthy.size() - 1), std::nullopt, false},
        {"an empty body", "", std::nullopt, false},
    };
}

TEST(SyncHealthReader, GivesTheWordOfTheWholeReplyAtEveryCut) {
    for (const Case& c : cases()) {
        auto whole = records::read<records::GetSyncStatusResponse>(c.body);
        // The expectations are checked against the whole-reply decoder before the reader is tried,
        // so a wrong row in the table stops the test here and is not blamed on a cut.
        ASSERT_EQ(whole.has_value(), c.decodes) << c.name << ": " << (whole ? std::string("decodes") : whole.error().message);
        std::optional<std::string> health = whole ? summarize_sync_health(whole->sync_tasks) : std::nullopt;
        ASSERT_EQ(health, c.health) << c.name;
        bool failed_before = HasFailure();
        for (const Cut& cut : records::testing::cuts_for(c.body.size())) {
            // A new reader for every cut, so that nothing held from one reading can help or spoil
            // the next.
            SyncHealthReader reader;
            std::size_t refused_at = cut.feed(c.body, [&](std::string_view piece) { return reader.take(piece); });
            // `finish` is called even when a piece was refused, since a refusal must last: the
            // reader may not turn back and give a health at the end.
            auto read = reader.finish();
            std::string where = c.name + ", cut " + cut.describe();
            if (refused_at != std::string_view::npos) {
                // Refusing early is allowed but not required, and is right only for a reply that
                // does not decode.
                EXPECT_FALSE(c.decodes) << where << ": refused at the piece ending at byte " << refused_at
                                        << (read ? std::string() : ": " + read.error().message);
                EXPECT_FALSE(read) << where << ": refused a piece, then gave a health";
            } else if (!c.decodes) {
                // Some faults show only at the end. The reply cut short has no wrong byte in it,
                // just a missing brace, so every piece may be accepted and `finish` has to refuse.
                EXPECT_FALSE(read) << where << ": gave a health to a reply that does not decode";
            } else if (!read) {
                ADD_FAILURE() << where << ": refused at its end: " << read.error().message;
            } else {
                // `*read` is itself an optional, so this also tells a reply with no word from one
                // whose word is empty.
                EXPECT_EQ(*read, c.health) << where;
            }
            if (!read) {
                EXPECT_FALSE(read.error().message.empty()) << where;
            }
            if (HasFailure() && !failed_before) break;  // one cut is enough to show the fault
        }
    }
}

// However long a status, the reader holds no more of it than a row keeps,
// whether or not the task turns out to be enabled.
TEST(SyncHealthReader, HoldsNoMoreOfAStatusThanARowKeeps) {
    const std::string plain(8 << 20, 's');
    // Each round adds 23 bytes that decode to 10, mixing escapes, a surrogate pair and raw UTF-8.
    // As 23 and the 16 KiB piece size share no factor, the piece ends fall at every place within
    // that unit, inside escapes and characters too.
    std::string mixed;
    while (mixed.size() < plain.size()) mixed += R"(\u00e9\ud83d\ude00 )" "\xC3\xA9" R"(\n)";
    for (bool disabled : {true, false}) {
        for (const std::string& status : {plain, mixed}) {
            // The flag follows the status, so the reader goes through the whole word before it can
            // know whether the task counts.
            const std::string body = reply({task_with(status, disabled, false)});
            SyncHealthReader reader;
            std::size_t most = 0;
            for (std::size_t at = 0; at < body.size(); at += 16 * 1024) {
                ASSERT_TRUE(reader.take(std::string_view(body).substr(at, 16 * 1024)));
                // Sampled after every piece, because the final word is short either way and would
                // not show a reader that had held the whole status in between.
                most = std::max(most, reader.status_held());
            }
            auto read = reader.finish();
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(read->has_value(), !disabled);
            // The limit is a fixed multiple of the kept length, so a reader whose holding grows
            // with the 8 MiB status fails.
            EXPECT_LE(most, 2 * kHealthWordKept) << (disabled ? "disabled" : "enabled");
        }
    }
}

// Random replies, a quarter of them mutated: the same word, or a refusal
// where the whole reply does not decode.
TEST(SyncHealthReader, RandomRepliesGiveTheWordOfTheWholeReply) {
    records::testing::ReplyMaker maker(20250311);
    for (int i = 0; i < 3000; ++i) {
        std::string body = maker.valid_reply();
        // Iterations 0, 4, 8 and so on are mutated, 750 of the 3000. A mutated reply may still
        // decode, so what is expected comes from the whole-reply decoder below and not from `i`.
        if (i % 4 == 0) maker.mutate(body);
        auto whole = records::read<records::GetSyncStatusResponse>(body);
        // The added 1 keeps this field above zero when `pick` gives zero, and `i` makes the last
        // field differ in each iteration.
        const Cut cut{Cut::Kind::Random, 0, 1 + maker.pick(8), static_cast<std::uint32_t>(i)};
        SyncHealthReader reader;
        std::size_t refused_at = cut.feed(body, [&](std::string_view piece) { return reader.take(piece); });
        auto read = reader.finish();
        // Compared both ways: the reader may neither accept what the decoder refuses nor refuse
        // what it accepts. Past this line `read` holds a value whenever `whole` does, which the
        // dereference further down needs.
        ASSERT_EQ(read.has_value(), whole.has_value())
            << "iteration " << i << ", cut " << cut.describe() << (whole ? "" : ": the whole reply is refused: " + whole.error().message)
            << (read ? std::string() : "; the piecewise reading: " + read.error().message) << "\n  " << body;
        // Looked at separately from the result, so that a valid reply with a refused piece fails
        // even if `finish` then gives the right word.
        ASSERT_TRUE(!whole || refused_at == std::string_view::npos) << "iteration " << i << ": a piece of a valid reply refused";
        if (whole) {
            ASSERT_EQ(*read, summarize_sync_health(whole->sync_tasks)) << "iteration " << i << ", cut " << cut.describe() << "\n  " << body;
        }
    }
}

}  // namespace
}  // namespace lmr::tui
