// Sync status replies as text: written as tables read best (JSON with
// `$STATS`, `$CHECK` and `$TASK` standing for a whole valid member of their
// kind), or made at random from a seed and then mutated.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace lmr::records::testing {

// Builds JSON by joining strings: each helper hands back finished JSON text that its caller pastes
// in without escaping or checking it. There are two paths. One swaps markers in a handwritten text
// for fixed members. The other makes a reply from the inside out, texts and numbers into checks
// and stats, those into tasks and the tasks into one reply, which can then be edited in place. The
// random choices all draw from one engine, so a seed repeats a reply only while the draws keep
// their order.
inline constexpr std::string_view kSyncStats =
    R"({"lastExecutionStartedAt":1.5,"lastSucceededAt":null,"consecutiveFailureCount":0,"recentRunDurationsMs":[12,3.5,1e2],)"
    R"("totalUpsertsProcessed":7,"totalDeletesProcessed":0,"cycleUpsertsProcessed":1,"cycleDeletesProcessed":0,)"
    R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":2})";
inline constexpr std::string_view kSyncCheck = R"({"slug":"auth","status":"ok","description":"Signed in","error":null})";

// A valid task whose status and disabled flag are given.
inline std::string sync_task(std::string_view status, bool disabled = false) {
    // `status` goes between the quotes as it stands, so it must already be escaped as JSON.
    return R"({"capabilityKey":"k","capabilityType":"sync","status":")" + std::string(status) + R"(","executing":false,"checks":[)" +
           std::string(kSyncCheck) + R"(],"disabled":)" + (disabled ? "true" : "false") + R"(,"schedule":{"type":"interval","minutes":15},"stats":)" +
           std::string(kSyncStats) + "}";
}

inline std::string expand_sync_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Markers match by prefix, so `$TASKS` gives a task and then an `S`.
        if (text.substr(i).starts_with("$STATS")) {
            out += kSyncStats;
            i += 6;
        } else if (text.substr(i).starts_with("$CHECK")) {
            out += kSyncCheck;
            i += 6;
        } else if (text.substr(i).starts_with("$TASK")) {
            out += sync_task("healthy");
            i += 5;
        } else {
            // A `$` that starts no marker is copied like any other byte. Pasted members are not
            // scanned again, as `i` moves over `text` alone.
            out += text[i++];
        }
    }
    return out;
}

// Valid replies at random (tasks, checks and stats with their optional
// members or not, in any order, unknown members, escaped keys, blanks), and
// mutations of them.
class ReplyMaker {
public:
    explicit ReplyMaker(std::uint32_t seed) : rng_(seed) {}

    std::string valid_reply() {
        // One reply in eight takes the array form, where the reply is an array whose one element
        // is the task list: two tasks give `[[task,task]]` in place of
        // `{"syncTasks":[task,task]}`.
        std::string out = pick(8) == 0 ? "[" : "{" + blank() + key("syncTasks") + blank() + ":" + blank();
        // This must be read before the list's own `[` is added; the object form starts with `{`,
        // so the two cannot be confused.
        bool array_form = out == "[";
        out += "[";
        for (std::size_t n = pick(4), i = 0; i < n; ++i) out += (i ? "," + blank() : blank()) + task();
        out += "]";
        // The array form has no member names, so the unknown member goes into the object form
        // alone.
        if (!array_form && pick(3) == 0) out += ",\"x\":" + unknown_value(0);
        return out + (array_form ? "]" : "}") + blank();
    }

    // One to three edits: bytes flipped, put in, taken out, tokens spliced
    // in, a stretch copied elsewhere, or the end cut off.
    void mutate(std::string& doc) {
        static const char kBytes[] = "{}[],:\"\\ \n0-+.eE9tnfu\x7f\xc3\xa9\xed\xa0\xf4\x90\xff\x01";
        // The first three numbers lie just or far outside what a type holds: 2^64 is one past the
        // largest unsigned 64-bit value, the next is one below the smallest signed one, and 1e400
        // is past the range of a double.
        static const char* const kTokens[] = {
            "18446744073709551616", "-9223372036854775809", "1e400", "-0", "0.0e-0", "\"\\ud800\"", "\"\\udc00\"", "\"\\u00e9\"",
            "\xc3\xa9", "\xed\xa0\x80", "{\"sync\":null}", "\"status\":\"error\",", "\"disabled\":true,", "\"checks\":[],",
            "[[[[", "]]]]", "null", "true", ",", ":", "\"", "\\", "\\u", "\\ud83d", " ", "{}", "[]", "\"x\":{\"a\":1,\"a\":2},",
            "\"st\\u0061tus\":\"x\",", "\"capabilityType\":\"other\",",
        };
        // The text is checked before each edit because an erase or a cut can empty it, and `pick`
        // needs at least one choice. An edited reply may still be valid (one flipped bit turns `2`
        // into `3`), so a test cannot assume that it is refused.
        for (std::size_t edits = 1 + pick(3); edits > 0 && !doc.empty(); --edits) {
            std::size_t at = pick(doc.size());
            switch (pick(7)) {
                case 0: doc[at] = static_cast<char>(doc[at] ^ (1 << pick(8))); break;
                // The size less one leaves out the literal's closing NUL.
                case 1: doc.insert(at, 1, kBytes[pick(sizeof kBytes - 1)]); break;
                case 2: doc.erase(at, 1 + pick(3)); break;
                case 3: doc[at] = kBytes[pick(sizeof kBytes - 1)]; break;
                case 4: doc.insert(at, kTokens[pick(std::size(kTokens))]); break;
                case 5: {
                    std::size_t from = pick(doc.size());
                    // `substr` makes a copy first, so inserting into the same string does not
                    // disturb the bytes being inserted.
                    doc.insert(at, doc.substr(from, 1 + pick(40)));
                    break;
                }
                default: doc.resize(at); break;
            }
        }
    }

    // A number from 0 to n - 1, both included. `n` must not be 0: n - 1 would wrap round to the
    // largest size_t, and the result would be no index into anything.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

private:
    std::string blank() {
        static const char* const kBlanks[] = {"", "", "", " ", "\n", "\t ", "\r\n"};
        return kBlanks[pick(std::size(kBlanks))];
    }
    // A field's key, now and then written with an escape.
    std::string key(std::string_view name) {
        std::string k(name);
        if (pick(6) == 0) {
            std::size_t at = pick(k.size());
            k.replace(at, 1, fmt::format("\\u{:04x}", static_cast<unsigned>(k[at])));
        }
        return "\"" + k + "\"";
    }
    std::string text() {
        static const char* const kTexts[] = {"healthy", "error", "warning", "paused", "", "\\u0065rror", "h\\u00e9", "\\ud83d\\ude00", "\xc3\xa9\xe2\x82\xac",
                                             "a\\\"b", "\\n\\t\\\\"};
        return "\"" + std::string(kTexts[pick(std::size(kTexts))]) + "\"";
    }
    // A task's status: now and then one that runs past what a row keeps of
    // a health word (704 bytes), with an escape or a multi-byte character
    // where the cut falls.
    std::string status() {
        if (pick(8) != 0) return text();
        // The body is 690 to 709 bytes, so what follows starts on either side of byte 704. After a
        // body of 703 bytes, a two-byte character takes bytes 704 and 705, and a cut after 704
        // splits it.
        std::string body(690 + pick(20), pick(2) ? 'a' : ' ');
        std::string tail = text();
        // The tail loses its own quotes here, and one time in three up to 4999 more bytes follow
        // it.
        return "\"" + body + tail.substr(1, tail.size() - 2) + std::string(pick(3) == 0 ? pick(5000) : 0, 'z') + "\"";
    }
    std::string number() {
        static const char* const kNumbers[] = {"0", "-0", "1.5", "1e2", "-2.5E-3", "18446744073709551615", "1.7976931348623157e308",
                                               "1e-400", "12", "0.000"};
        return kNumbers[pick(std::size(kNumbers))];
    }
    std::string unknown_value(int depth) {
        // Past depth 3 only the first four cases, which hold no further values, can be drawn. This
        // ends the recursion with at most four containers inside one another.
        switch (depth > 3 ? pick(4) : pick(6)) {
            case 0: return text();
            case 1: return number();
            case 2: return pick(2) ? "null" : "true";
            case 3: return "18446744073709551616";
            case 4: return "[" + unknown_value(depth + 1) + "," + unknown_value(depth + 1) + "]";
            // The key `a` is repeated on purpose of the form: both values stand under one name in
            // the same object.
            default: return "{\"a\":" + unknown_value(depth + 1) + ",\"a\":" + unknown_value(depth + 1) + "}";
        }
    }
    std::string member(std::string_view name, std::string value) { return key(name) + blank() + ":" + blank() + value; }
    std::string object(std::vector<std::string> members) {
        std::shuffle(members.begin(), members.end(), rng_);
        // Added after the shuffle, so an unknown member comes last in its object. `st` is also the
        // start of `status` and `stats`.
        if (pick(3) == 0) members.push_back(member(pick(2) ? "unknownKey" : "st", unknown_value(0)));
        std::string out = "{";
        for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," + blank() : blank()) + members[i];
        return out + blank() + "}";
    }
    std::string optional_number() { return pick(3) == 0 ? "null" : number(); }
    std::string check() {
        std::vector<std::string> members{member("slug", text()), member("status", text()), member("description", text())};
        if (pick(2)) members.push_back(member("error", pick(2) ? "null" : text()));
        return object(members);
    }
    std::string stats() {
        std::vector<std::string> members;
        for (const char* name : {"consecutiveFailureCount", "totalUpsertsProcessed", "totalDeletesProcessed", "cycleUpsertsProcessed",
                                 "cycleDeletesProcessed", "consecutiveEmptyResponseCount", "consecutiveHasMoreCount"}) {
            // Counts are whole and not negative, so they do not come from `number()`. One in four
            // is 2^64 - 1, the largest unsigned 64-bit value.
            members.push_back(member(name, pick(4) ? std::to_string(pick(1000)) : "18446744073709551615"));
        }
        std::string durations = "[";
        for (std::size_t n = pick(5), i = 0; i < n; ++i) durations += (i ? "," : "") + number();
        members.push_back(member("recentRunDurationsMs", durations + "]"));
        for (const char* name : {"lastSucceededAt", "failingSince", "cycleStartedAt"}) {
            // Each of these is left out, null or a number, so all three forms of an optional
            // member turn up.
            if (pick(2)) members.push_back(member(name, optional_number()));
        }
        if (pick(2)) members.push_back(member("lastFailureErrorMessage", pick(2) ? "null" : text()));
        return object(members);
    }
    std::string task() {
        std::string checks = "[";
        for (std::size_t n = pick(3), i = 0; i < n; ++i) checks += (i ? "," : "") + check();
        checks += "]";
        // The type is written either as a plain string or as an object with the type as its key
        // and null as its value.
        static const char* const kTypes[] = {"\"sync\"", "\"ai_connector\"", "{\"sync\":null}", "{ \"ai_connector\" : null }"};
        static const char* const kSchedules[] = {"null", "\"continuous\"", "{\"type\":\"interval\",\"minutes\":15}", "[1,[2,[3]]]"};
        std::vector<std::string> members{
            member("capabilityKey", text()),     member("status", status()),
            member("executing", pick(2) ? "true" : "false"), member("checks", checks),
            member("disabled", pick(3) ? "false" : "true"),   member("schedule", kSchedules[pick(std::size(kSchedules))]),
            member("stats", stats()),
        };
        if (pick(3)) members.push_back(member("capabilityType", kTypes[pick(std::size(kTypes))]));
        if (pick(2)) members.push_back(member("nextRunAt", optional_number()));
        if (pick(2)) members.push_back(member("collectionId", pick(2) ? "null" : text()));
        return object(members);
    }

    // Shared by every draw, the shuffle included: one draw more or less changes all that a seed
    // makes after it.
    std::mt19937 rng_;
};

}  // namespace lmr::records::testing
