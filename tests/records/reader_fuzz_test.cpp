// A bounded random run over malformed, truncated and deeply nested input:
// every reader must answer with a record or a clean error, never crash, and
// the untyped reader must agree with an independent JSON parser.
#include <random>
#include <regex>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/login.hpp"
#include "records/query.hpp"
#include "records/stream_lines.hpp"
#include "records/tabrix.hpp"
#include "records/value.hpp"
#include "records/workers.hpp"

namespace lmr::records {
namespace {

// Twin records whose free values are held as trees and in the compact form.
struct TreeFields {
    std::optional<nlohmann::json> result;
    std::vector<nlohmann::json> rows;
    nlohmann::json x;
};
struct ValueFields {
    std::optional<Value> result;
    std::vector<Value> rows;
    Value x;
};

}  // namespace

template <> struct RecordDecl<TreeFields> {
    static constexpr std::string_view name = "Fields";
    static constexpr auto fields = std::tuple{
        field::optional("result", &TreeFields::result),
        field::defaulted("rows", &TreeFields::rows),
        field::defaulted("x", &TreeFields::x),
    };
};
template <> struct RecordDecl<ValueFields> {
    static constexpr std::string_view name = "Fields";
    static constexpr auto fields = std::tuple{
        field::optional("result", &ValueFields::result),
        field::defaulted("rows", &ValueFields::rows),
        field::defaulted("x", &ValueFields::x),
    };
};

namespace {

class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::string document() {
        std::string out;
        value(out, 0);
        mutate(out);
        return out;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    void value(std::string& out, int depth) {
        static const char* const kKeys[] = {"workers", "workerId", "name", "spaceId", "createdAt", "updatedAt", "status", "token",
                                            "_tag", "event", "result", "columns", "rows", "hasMore", "limit", "x", "W\\u006fr"};
        static const char* const kScalars[] = {"null", "true", "false", "0", "-1", "1.5e3", "18446744073709551616", "\"pending\"",
                                               "\"log\"", "\"\\ud83d\\ude00\"", "\"a\\nb\"", "\"\xc3\xa9\"", "-0", "1e400", "\"\""};
        std::size_t choice = depth > 6 ? 3 : pick(4);
        if (choice == 0) {
            out += '{';
            std::size_t n = pick(5);
            for (std::size_t i = 0; i < n; ++i) {
                if (i) out += ',';
                out += '"';
                out += kKeys[pick(std::size(kKeys))];
                out += "\":";
                value(out, depth + 1);
            }
            out += '}';
        } else if (choice == 1) {
            out += '[';
            std::size_t n = pick(5);
            for (std::size_t i = 0; i < n; ++i) {
                if (i) out += ',';
                value(out, depth + 1);
            }
            out += ']';
        } else {
            out += kScalars[pick(std::size(kScalars))];
        }
    }

    void mutate(std::string& doc) {
        static const char kBytes[] = "{}[],:\"\\ \n\t0-e.tnfu\xff\xc3\x01";
        std::size_t edits = pick(4);
        for (std::size_t i = 0; i < edits && !doc.empty(); ++i) {
            std::size_t at = pick(doc.size());
            switch (pick(4)) {
                case 0: doc.erase(at, 1); break;
                case 1: doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), kBytes[pick(sizeof kBytes - 1)]); break;
                case 2: doc[at] = kBytes[pick(sizeof kBytes - 1)]; break;
                default: doc.resize(at); break;
            }
        }
    }

    std::mt19937 rng_;
};

// A failure message is one line, and a position, when given, lies in the text.
void expect_clean(const ReadError& error, std::string_view input) {
    ASSERT_FALSE(error.message.empty());
    static const std::regex position(" at line ([0-9]+) column ([0-9]+)$");
    std::smatch m;
    if (std::regex_search(error.message, m, position)) {
        EXPECT_GE(std::stoul(m[1]), 1u);
        EXPECT_LE(std::stoul(m[2]), input.size());
    }
}

template <class T>
void read_cleanly(std::string_view input) {
    auto r = read<T>(input);
    if (!r) expect_clean(r.error(), input);
}

// The one value a tree cannot hold as read is the integer -0: it keeps 0,
// where the compact form keeps the sign. Both outputs are compared with
// "-0" (ended by ",", "]", "}", a line feed or the end) read as "0".
std::string without_zero_sign(std::string text) {
    for (std::size_t at = text.find("-0"); at != std::string::npos; at = text.find("-0", at + 1)) {
        if (at + 2 == text.size() || std::string_view(",]}\n").find(text[at + 2]) != std::string_view::npos) text.erase(at, 1);
    }
    return text;
}

// The compact reader of untyped values gives what the tree reader gives, for
// both rules on repeated keys: the same value written out, or the same error.
void same_as_tree_reader(const std::string& input) {
    for (RepeatedKeys repeated : {RepeatedKeys::Refuse, RepeatedKeys::KeepLast}) {
        auto tree = read_value(input, repeated);
        auto compact = read_compact_value(std::string(input), repeated);
        ASSERT_EQ(tree.has_value(), compact.has_value());
        if (!tree) {
            EXPECT_EQ(compact.error().message, tree.error().message);
            continue;
        }
        for (auto style : {output::JsonWriter::Style::Compact, output::JsonWriter::Style::Indented}) {
            output::JsonWriter from_tree(style), from_compact(style);
            from_tree.value(*tree);
            write(from_compact, *compact);
            EXPECT_EQ(without_zero_sign(*std::move(from_compact).finish()), without_zero_sign(*std::move(from_tree).finish()));
        }
    }
}

// A record field holding a free value in the compact form reads as one
// holding a tree: the same record written out, or the same error.
void value_fields_as_tree_fields(std::string_view input) {
    auto tree = read<TreeFields>(input);
    auto compact = read<ValueFields>(input);
    ASSERT_EQ(tree.has_value(), compact.has_value()) << (tree ? compact.error().message : tree.error().message);
    if (!tree) {
        EXPECT_EQ(compact.error().message, tree.error().message);
        return;
    }
    EXPECT_EQ(without_zero_sign(*write_compact(*compact)), without_zero_sign(*write_compact(*tree)));
}

void read_everything(std::string_view input) {
    read_cleanly<ListWorkersResponse>(input);
    read_cleanly<GetWorkerResponse>(input);
    read_cleanly<LoginRedeemResponse>(input);
    read_cleanly<BuildStreamLine>(input);
    read_cleanly<ExecStreamLine>(input);
    read_cleanly<TableDeclaration>(input);
    read_cleanly<SavedViewJoin>(input);
    auto q = read_query_result(input);
    if (!q) expect_clean(q.error(), input);
}

TEST(ReaderFuzz, RandomDocumentsGiveRecordsOrCleanErrors) {
    Generator gen(20240611);
    for (int i = 0; i < 20000; ++i) {
        std::string doc = gen.document();
        SCOPED_TRACE(doc);
        read_everything(doc);

        same_as_tree_reader(doc);
        value_fields_as_tree_fields(doc);
        value_fields_as_tree_fields("{\"rows\":[" + doc + "],\"result\":" + doc + "}");
        auto mine = read_value(doc);
        bool other = nlohmann::json::accept(doc);
        if (mine) {
            EXPECT_TRUE(other);
            // What is read writes back to text that reads to the same value.
            auto text = write_compact(*mine);
            ASSERT_TRUE(text);
            auto again = read_value(*text);
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *mine);
        } else {
            expect_clean(mine.error(), doc);
            // Where the other parser accepts, only our own strictness refuses.
            if (other) {
                const std::string& m = mine.error().message;
                EXPECT_TRUE(m.starts_with("duplicate key") || m.starts_with("number out of range") || m.starts_with("recursion limit"))
                    << m;
            }
        }
        if (HasFatalFailure()) return;
    }
}

const char* const kRecordKeys[] = {"id", "name", "b", "a", "ab", "", "\\u0061", "k\\\\", "z", "é", "aa", "Z"};

// Lists of records that share, reorder and repeat their keys, with nested
// records, escaped keys and objects longer than a shape holds: the sorted
// order, the repeated keys kept and the errors stay those of the tree reader.
TEST(ReaderFuzz, RecordsSharingKeySequencesAgreeWithTheTreeReader) {
    std::mt19937 rng(20261214);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto record = [&](auto& self, std::string& out, int depth) -> void {
        // A few sequences, reused: the same shape comes back many times.
        std::size_t members = pick(5) == 0 ? 30 + pick(6) : pick(6);
        std::size_t variant = pick(3);
        out += '{';
        for (std::size_t i = 0; i < members; ++i) {
            if (i) out += ',';
            std::size_t k = (i * (variant + 1) + (variant == 2 && i == 3 ? 0 : variant)) % std::size(kRecordKeys);
            if (members > 12) {
                out += "\"m" + std::to_string((i * 7 + variant) % 31) + "\"";
            } else {
                out += '"';
                out += kRecordKeys[k];
                out += '"';
            }
            out += ':';
            if (depth < 3 && pick(4) == 0) {
                self(self, out, depth + 1);
            } else {
                out += std::to_string(pick(1000));
            }
        }
        out += '}';
    };
    for (int i = 0; i < 2000; ++i) {
        std::string doc = "[";
        for (std::size_t n = pick(12); n > 0; --n) {
            record(record, doc, 0);
            if (n > 1) doc += ',';
        }
        doc += ']';
        SCOPED_TRACE(doc);
        same_as_tree_reader(doc);
        if (HasFatalFailure()) return;
    }
}

TEST(ReaderFuzz, HostileNestingNeverExhaustsTheStack) {
    const std::size_t depth = 500'000;
    const std::string inputs[] = {
        std::string(depth, '['),
        std::string(depth, '[') + std::string(depth, ']'),
        [&] {
            std::string s;
            for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
            return s;
        }(),
        "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"workers\":[]}",
        "{\"_tag\":\"log\",\"event\":" + std::string(depth, '['),
        "[\"confirmed\"," + std::string(depth, '['),
    };
    for (const auto& input : inputs) {
        read_everything(input);
        same_as_tree_reader(input);
        value_fields_as_tree_fields(input);
        auto v = read_value(input);
        ASSERT_FALSE(v);
        expect_clean(v.error(), input);
    }
    EXPECT_TRUE(read<ListWorkersResponse>(inputs[3]));
}

TEST(ReaderFuzz, LargeListsAndEveryByteValue) {
    std::string many = "{\"workers\":[";
    for (int i = 0; i < 20000; ++i) many += i ? ",[\"w\",\"n\",\"s\",\"c\",\"u\",null,null,null]" : "[\"w\",\"n\",\"s\",\"c\",\"u\",null,null,null]";
    many += "]}";
    auto list = read<ListWorkersResponse>(many);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->workers.size(), 20000u);
    for (int b = 0; b < 256; ++b) {
        std::string in = "{\"workers\":[],\"x\":\"" + std::string(1, static_cast<char>(b)) + "\"}";
        read_everything(in);
        same_as_tree_reader(in);
    }
}

}  // namespace
}  // namespace lmr::records
