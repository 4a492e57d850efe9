// The record reading rules: one table per rule, each row the text given and
// the exact outcome ("ok" or the message with its position).
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/read_helpers.hpp"

#include "records/record.hpp"
#include "records/workers.hpp"

namespace lmr::records {

// One field of the kind under test, under the key "v".
template <class T>
struct Holder {
    // The braces value-initialise the member, so a number or flag starts at zero instead of being
    // indeterminate.
    T v{};
};
// One partial specialisation serves every `Holder<T>`: the member's type alone selects the reading
// rule under test. The field is required, so a document without "v" is a failure and not a default
// value.
template <class T>
struct RecordDecl<Holder<T>> {
    // In the messages a record goes by this text, as in "expected struct Settings with 4 elements"
    // below, so changing a name here changes the expected outcomes.
    static constexpr std::string_view name = "Holder";
    static constexpr auto fields = std::tuple{field::required("v", &Holder<T>::v)};
};

// The underlying values 0 and 1 pair the enumerators with the entries of `wire`, so both lists
// must keep the same order and length.
enum class Kind2 : std::uint8_t { Sync, AiConnector };
template <>
struct EnumDecl<Kind2> {
    // The order also shows in the error text: an unknown name is answered with "expected `sync` or
    // `ai_connector`", in this sequence.
    static constexpr std::array<std::string_view, 2> wire = {"sync", "ai_connector"};
};

// Combines a required field, two defaulted ones (the first with a second accepted key) and an
// optional one, so that a single record shows how these classes differ when a field is absent,
// null or repeated.
struct Settings {
    std::string version;
    std::map<std::string, std::string> defaults;
    std::vector<std::string> experiments;
    std::optional<bool> keyring;
};
template <>
struct RecordDecl<Settings> {
    static constexpr std::string_view name = "Settings";
    // The tuple order is the element order of the array form: `["1",{},[],null]` fills version,
    // defaults, experiments and keyring. `also_key` adds a second spelling of the same field, and
    // messages name the first spelling whichever one was in the text.
    static constexpr auto fields = std::tuple{
        field::required("version", &Settings::version),
        field::defaulted("defaultWorkspaceIds", &Settings::defaults).also_key("defaultSpaceIds"),
        field::defaulted("experiments", &Settings::experiments),
        field::optional("keyring", &Settings::keyring),
    };
};

// Both fields are optional, so the failing row for this record can come only from the unknown key.
struct Strict {
    std::optional<std::string> entity_type;
    std::optional<std::string> id;
};
template <>
struct RecordDecl<Strict> {
    static constexpr std::string_view name = "Strict";
    // Without this flag an unknown key is skipped with its value, as the "x" rows of
    // `ListWorkersResponse` show. With it the key is refused, and the message lists the declared
    // keys in tuple order.
    static constexpr bool deny_unknown = true;
    static constexpr auto fields = std::tuple{
        field::optional("entity_type", &Strict::entity_type),
        field::optional("id", &Strict::id),
    };
};

// Its fields may be left out of both forms: `{}` and `[]` read as "ok". This is the contrast to
// the plain optional `keyring` of `Settings`, whose array element has to be present.
struct AllDefaulted {
    std::optional<std::vector<std::string>> ids;
    std::optional<std::string> definition;
};
template <>
struct RecordDecl<AllDefaulted> {
    static constexpr std::string_view name = "AllDefaulted";
    static constexpr auto fields = std::tuple{
        field::optional_defaulted("ids", &AllDefaulted::ids),
        field::optional_defaulted("definition", &AllDefaulted::definition),
    };
};

namespace {

using testing::outcome;
using testing::parse;

// `expected` is compared as a whole string with the result of `outcome`, so a shift of one column
// or a changed quote mark fails the row.
struct Case {
    std::string json;
    std::string expected;
};

// Uses EXPECT and not ASSERT, so one failing row does not hide the rows after it. The input is
// printed because the rows share a single source line in the failure report.
template <class T>
void expect_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(outcome<T>(c.json), c.expected) << "input: " << c.json;
}

// Holds five of the eight `Worker` fields. The three left out are those that the array form below
// gives as null, so this is a smallest accepted object for the tests that need one.
const std::string kWorker = R"({"workerId":"w","name":"n","spaceId":"s","createdAt":"c","updatedAt":"u"})";

TEST(RecordReading, WholeTextAndObjectForm) {
    // Columns count bytes from 1 within a line, and a failure is placed at the last byte looked
    // at. The second "workers" key is reported at 23: 14 bytes up to and including the comma, then
    // 9 for the quoted key. A missing field is known only at the closing brace, hence column 2 for
    // `{}`. The value of an unknown key is skipped, but its syntax is still checked, and such a
    // key may repeat.
    expect_all<ListWorkersResponse>({
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{}", "missing field `workers` at line 1 column 2"},
        {R"({"workers":[]})", "ok"},
        {"{\"workers\":[]}\n", "ok"},
        {" \t\r\n{\"workers\":[]} \n", "ok"},
        {R"({"workers":[]}x)", "trailing characters at line 1 column 15"},
        {R"({"workers":[]} {})", "trailing characters at line 1 column 16"},
        {R"({"WORKERS":[]})", "missing field `workers` at line 1 column 14"},
        {R"({"w\u006frkers":[]})", "ok"},
        {R"({"workers":[],"workers":[]})", "duplicate field `workers` at line 1 column 23"},
        {R"({"workers":null})", "invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"workers":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 14"},
        {R"("workers")", "invalid type: string \"workers\", expected struct ListWorkersResponse at line 1 column 9"},
        {"null", "invalid type: null, expected struct ListWorkersResponse at line 1 column 4"},
        {R"({"workers":[],"x":[[{"a":[]}],{}],"x":5})", "ok"},
        {R"({"workers":[],"x":[1,}])", "expected value at line 1 column 22"},
        {R"({"workers":[],"x":tru})", "expected ident at line 1 column 22"},
        {R"({"workers":[] "x":1})", "expected `,` or `}` at line 1 column 15"},
        {R"({"workers":[],})", "trailing comma at line 1 column 15"},
        {R"({"workers" []})", "expected `:` at line 1 column 12"},
        {R"({workers:[]})", "key must be a string at line 1 column 2"},
        {R"({"workers":[])", "EOF while parsing an object at line 1 column 13"},
        {R"({"workers":[)", "EOF while parsing a list at line 1 column 12"},
        {R"({"workers)", "EOF while parsing a string at line 1 column 9"},
        {"{\"workers\":[],\n\"x\":\n  [1 2]}", "expected `,` or `]` at line 3 column 6"},
    });
}

TEST(RecordReading, FieldsOfANestedRecord) {
    const std::string missing_name = R"({"workerId":"w"})";
    expect_all<ListWorkersResponse>({
        {"{\"workers\":[" + kWorker + "," + kWorker + "]}", "ok"},
        // A third worker without `name` fails the whole list.
        {"{\"workers\":[" + kWorker + "," + kWorker + ",\n" + missing_name + "]}", "missing field `name` at line 2 column 16"},
        // Two missing fields report the first in declaration order; a type
        // error later in the same object is reported instead.
        {R"({"workers":[{"updatedAt":"u"}]})", "missing field `workerId` at line 1 column 29"},
        {R"({"workers":[{"updatedAt":"u","name":5}]})", "invalid type: integer `5`, expected a string at line 1 column 37"},
        // Keys differing only in case are extra keys.
        {R"({"workers":[{"WorkerId":"x","workerId":"w","name":"n","spaceId":"s","createdAt":"c","updatedAt":"u"}]})", "ok"},
        {R"({"workers":[{"workerId":"w","workerId":"w"}]})", "duplicate field `workerId` at line 1 column 38"},
        // The array form: one element per field, null for an absent optional.
        {R"({"workers":[["w","n","s","c","u",null,null,null]]})", "ok"},
        {R"({"workers":[["w","n","s","c","u",null,null]]})", "invalid length 7, expected struct Worker with 8 elements at line 1 column 43"},
        {R"({"workers":[["w","n","s","c","u",null,null,null,null]]})", "trailing characters at line 1 column 49"},
        {R"({"workers":[["w","n","s","c","u",null,null,null,]]})", "trailing comma at line 1 column 49"},
        {R"([[]])", "ok"},
        {R"([])", "invalid length 0, expected struct ListWorkersResponse with 1 element at line 1 column 2"},
        {R"([[],1])", "trailing characters at line 1 column 5"},
    });
    // "ok" would not show which member an element went to. The seventh element must arrive in
    // `app_id`, while a null leaves its optional empty.
    auto list = read<ListWorkersResponse>(R"({"workers":[["w","n","s","c","u",null,"app",null]]})");
    ASSERT_TRUE(list);
    // An ASSERT, because the next lines index the first worker and must not run on an empty list.
    ASSERT_EQ(list->workers.size(), 1u);
    EXPECT_EQ(list->workers[0].app_id, "app");
    EXPECT_FALSE(list->workers[0].updated_by_name);
}

TEST(RecordReading, ClassesOfFields) {
    // A repeat is detected by field and not by spelling or value: the two workspace keys collide,
    // and `keyring` counts as seen even when its first value was null. The length in a cut-off
    // array is the position where filling stopped. For `["1"]` the two defaulted fields are filled
    // in, then `keyring` has no element, so the message says 3 although one element was given.
    expect_all<Settings>({
        {R"({"version":"1"})", "ok"},
        {R"({"version":"1","defaultWorkspaceIds":{"prod":"a"},"defaultSpaceIds":{"dev":"b"}})",
         "duplicate field `defaultWorkspaceIds` at line 1 column 67"},
        {R"({"version":"1","defaultSpaceIds":{"prod":"a"}})", "ok"},
        {R"({"version":"1","experiments":null})", "invalid type: null, expected a sequence at line 1 column 33"},
        {R"({"version":"1","keyring":null})", "ok"},
        {R"({"version":"1","keyring":null,"keyring":true})", "duplicate field `keyring` at line 1 column 39"},
        {R"(["1",{},[],null])", "ok"},
        // An optional field needs its element; only defaulted ones may be cut off.
        {R"(["1"])", "invalid length 3, expected struct Settings with 4 elements at line 1 column 5"},
        {R"(["1",{},[]])", "invalid length 3, expected struct Settings with 4 elements at line 1 column 11"},
        {R"([])", "invalid length 0, expected struct Settings with 4 elements at line 1 column 2"},
    });
    // The repeated "prod" lies inside the map's own object, so the duplicate rule for record
    // fields does not apply to it.
    auto s = read<Settings>(R"({"version":"1","defaultSpaceIds":{"prod":"a","prod":"b"}})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->defaults.at("prod"), "b");  // a map keeps the later value

    // In `[["a"]]` the inner array is `ids`, and the missing second element leaves `definition` at
    // its default.
    expect_all<AllDefaulted>({{"{}", "ok"}, {"[]", "ok"}, {R"([["a"]])", "ok"}, {R"({"ids":null})", "ok"}});

    // The refusal comes as soon as the key is read: `{"id":"c",` takes 10 bytes and `"name"` 6
    // more, giving column 16, before the colon or the value.
    expect_all<Strict>({
        {R"({"id":"c"})", "ok"},
        {R"({"id":"c","name":"x"})", "unknown field `name`, expected `entity_type` or `id` at line 1 column 16"},
    });
}

TEST(RecordReading, KindsOfValues) {
    // Rows in raw literals pass the backslash on to the reader, so `\t` there is a JSON escape,
    // while the ordinary literal after it contains a real tab byte, which is refused. The bytes ed
    // a0 80 encode the surrogate U+D800, which is not valid UTF-8. Bad UTF-8 is reported at the
    // first byte of the sequence, column 7 after the 6 bytes `{"v":"`.
    expect_all<Holder<std::string>>({
        {R"({"v":null})", "invalid type: null, expected a string at line 1 column 9"},
        {R"({"v":true})", "invalid type: boolean `true`, expected a string at line 1 column 9"},
        {R"({"v":[1]})", "invalid type: sequence, expected a string at line 1 column 5"},
        {R"({"v":{}})", "invalid type: map, expected a string at line 1 column 5"},
        {R"({"v":"a\tb"})", "ok"},
        {"{\"v\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
        {"{\"v\":\"\xff\"}", "invalid unicode code point at line 1 column 7"},
        {"{\"v\":\"\xc3\"}", "invalid unicode code point at line 1 column 7"},
        {"{\"v\":\"\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 7"},
        {"{\"v\":\"\xc3\xa9\"}", "ok"},
        {R"({"v":"\q"})", "invalid escape at line 1 column 8"},
        {R"({"v":"\u12"})", "invalid escape at line 1 column 11"},
        {R"({"v":"\ud800"})", "unexpected end of hex escape at line 1 column 12"},
        {R"({"v":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 18"},
        {R"({"v":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 12"},
        {R"({"v":"\ud83d\ude00"})", "ok"},
    });
    // The literal decides the kind before the target type is checked. 18446744073709551615 is 2^64
    // - 1 and fits; one more no longer fits an integer and is reported as floating point. So -1 is
    // an invalid value of the right kind, while 1.5 and 1e2 are an invalid type, even though 1e2
    // is a whole number.
    expect_all<Holder<std::uint64_t>>({
        {R"({"v":18446744073709551615})", "ok"},
        {R"({"v":18446744073709551616})", "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 25"},
        {R"({"v":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 8"},
        {R"({"v":1e2})", "invalid type: floating point `100.0`, expected u64 at line 1 column 8"},
        {R"({"v":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 7"},
        {R"({"v":-0})", "ok"},
        {R"({"v":"1"})", "invalid type: string \"1\", expected u64 at line 1 column 8"},
        {R"({"v":01})", "invalid number at line 1 column 7"},
        {R"({"v":1.})", "invalid number at line 1 column 8"},
        {R"({"v":-})", "invalid number at line 1 column 7"},
        {R"({"v":1)", "EOF while parsing an object at line 1 column 6"},
    });
    // 256 is still an integer literal, so a narrow target gives "invalid value" and not the
    // floating point message.
    expect_all<Holder<std::uint8_t>>({
        {R"({"v":255})", "ok"},
        {R"({"v":256})", "invalid value: integer `256`, expected u8 at line 1 column 8"},
    });
    // The two ends fail differently. 9223372036854775808 still fits 64 unsigned bits and is named
    // as an integer. -9223372036854775809 fits neither integer type, becomes a double and prints
    // rounded to -9223372036854775808.0. `-0` counts as an integer, `-0.0` does not.
    expect_all<Holder<std::int64_t>>({
        {R"({"v":-9223372036854775808})", "ok"},
        {R"({"v":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
        {R"({"v":-9223372036854775809})", "invalid type: floating point `-9223372036854775808.0`, expected i64 at line 1 column 25"},
        {R"({"v":1.0})", "invalid type: floating point `1.0`, expected i64 at line 1 column 8"},
        {R"({"v":-0})", "ok"},
        {R"({"v":-0.0})", "invalid type: floating point `-0.0`, expected i64 at line 1 column 9"},
    });
    // An integer literal is accepted for a double. Overflow and underflow are treated differently:
    // 1e400 is refused, whereas 1e-400, too small for a double, is accepted.
    expect_all<Holder<double>>({
        {R"({"v":3})", "ok"},
        {R"({"v":-2.5e-3})", "ok"},
        {R"({"v":1e400})", "number out of range at line 1 column 10"},
        {R"({"v":1e-400})", "ok"},
        {R"({"v":null})", "invalid type: null, expected f64 at line 1 column 9"},
    });
    // No conversion takes place from 1 or "true". A broken literal is reported at the first byte
    // that does not match: for `tru}` that is the brace in column 9.
    expect_all<Holder<bool>>({
        {R"({"v":false})", "ok"},
        {R"({"v":1})", "invalid type: integer `1`, expected a boolean at line 1 column 6"},
        {R"({"v":tru})", "expected ident at line 1 column 9"},
        {R"({"v":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 11"},
    });
    expect_all<Holder<std::map<std::string, std::string>>>({
        {R"({"v":{}})", "ok"},
        {R"({"v":null})", "invalid type: null, expected a map at line 1 column 9"},
        {R"({"v":{"a":5}})", "invalid type: integer `5`, expected a string at line 1 column 11"},
        {R"({"v":{1:"a"}})", "key must be a string at line 1 column 7"},
    });
    // Checks the values themselves, since the tables above only tell that reading succeeded.
    EXPECT_EQ(read<Holder<double>>(R"({"v":3})")->v, 3.0);
    // The pair d83d de00 joins to 0x10000 + 0x3d * 0x400 + 0x200 = U+1F600, written as four UTF-8
    // bytes; `\/` becomes a plain slash.
    EXPECT_EQ(read<Holder<std::string>>(R"({"v":"\ud83d\ude00\n\/"})")->v, "\xF0\x9F\x98\x80\n/");
}

TEST(RecordReading, Enumerations) {
    // A variant may be written as a string or as an object with exactly one key whose value is
    // null. Names are compared as they stand, with case and spaces. In the two-key row the failure
    // is at column 17, the end of the first null, because a closing brace had to follow there.
    expect_all<Holder<Kind2>>({
        {R"({"v":"sync"})", "ok"},
        {R"({"v":{"ai_connector":null}})", "ok"},
        {R"({"v":"other"})", "unknown variant `other`, expected `sync` or `ai_connector` at line 1 column 12"},
        {R"({"v":"Sync"})", "unknown variant `Sync`, expected `sync` or `ai_connector` at line 1 column 11"},
        {R"({"v":" sync"})", "unknown variant ` sync`, expected `sync` or `ai_connector` at line 1 column 12"},
        {R"({"v":5})", "expected value at line 1 column 6"},
        {R"({"v":null})", "expected value at line 1 column 6"},
        {R"({"v":{"sync":1}})", "invalid type: integer `1`, expected unit at line 1 column 14"},
        {R"({"v":{}})", "expected value at line 1 column 7"},
        {R"({"v":{"sync":null,"ai_connector":null}})", "expected value at line 1 column 17"},
        {R"({"v":{"sync":nul}})", "expected ident at line 1 column 17"},
        {R"({"v":{5:null}})", "key must be a string at line 1 column 7"},
        {R"({"v":{"sync":null)", "EOF while parsing an object at line 1 column 17"},
    });
    // Reads the second enumerator on purpose: a result left at its initial value would be `Sync`
    // and would not show a mistake.
    EXPECT_EQ(read<Holder<Kind2>>(R"({"v":{"ai_connector":null}})")->v, Kind2::AiConnector);
}

// Gives balanced arrays around `inner`: `nested(2, "1")` is `[[1]]`. The level count is therefore
// also the column of the innermost opening bracket when the text stands alone.
std::string nested(std::size_t levels, std::string_view inner = "") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(RecordReading, NestingLimit) {
    // The record is the first level: 126 more arrays are fine, 127 are not.
    EXPECT_EQ(outcome<Holder<nlohmann::json>>("{\"v\":" + nested(126) + "}"), "ok");
    // Column 132 is the 5 bytes of `{"v":` plus 127 brackets, so the failure is at the bracket
    // that would open level 128.
    EXPECT_EQ(outcome<Holder<nlohmann::json>>("{\"v\":" + nested(127) + "}"), "recursion limit exceeded at line 1 column 132");
    // The vector's own array takes one level just as an array in a free value does, so typed and
    // free fields reach the limit at the same byte.
    EXPECT_EQ(outcome<Holder<std::vector<nlohmann::json>>>("{\"v\":" + nested(127) + "}"),
              "recursion limit exceeded at line 1 column 132");
    // A skipped value has no limit, and deep input never exhausts the stack.
    EXPECT_EQ(outcome<ListWorkersResponse>("{\"x\":" + nested(1'000'000) + ",\"workers\":[]}"), "ok");
    // The skipped value is followed to the end of the text: 5 bytes before it plus 1,000,000
    // brackets give column 1000005.
    EXPECT_EQ(outcome<ListWorkersResponse>("{\"x\":" + std::string(1'000'000, '[')), "EOF while parsing a list at line 1 column 1000005");
    // The same input in a field that keeps its value stops at column 132 instead, without going
    // through the rest.
    EXPECT_EQ(outcome<Holder<nlohmann::json>>("{\"v\":" + std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 132");
}

TEST(RecordReading, FreeValues) {
    // Repeated keys inside a free value are accepted in a record field, unlike in `read_value`,
    // which refuses them in the test below.
    auto h = read<Holder<nlohmann::json>>(R"({"v":{"b":1,"a":[true,null,-2,1.5,"x"],"b":2}})");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->v.dump(), R"({"a":[true,null,-2,1.5,"x"],"b":2})");  // the later of two keys stays
    // Element 2 of "a" is -2, which must be held as an integer and not as a double.
    EXPECT_TRUE(h->v["a"][2].is_number_integer());
    // An integer literal stays an integer, "-0" included.
    auto zero = read<Holder<nlohmann::json>>(R"({"v":[-0,-0.0]})");
    ASSERT_TRUE(zero);
    // The integer has no negative zero, so its sign is gone when written back, while the double
    // keeps both sign and fraction.
    EXPECT_EQ(*write_compact(zero->v), "[0,-0.0]");
    // Digits are never dropped silently: an integer beyond 64 bits is refused.
    EXPECT_EQ(outcome<Holder<nlohmann::json>>(R"({"v":123456789012345678901234567890})"), "number out of range at line 1 column 35");
    EXPECT_EQ(outcome<Holder<nlohmann::json>>(R"({"v":1.5e3})"), "ok");
}

TEST(ReadValue, IsStrict) {
    // Unlike `Case`, a successful row expects the value written out again, which also shows the
    // sorted keys of `{"b":...,"a":...}`.
    struct Row {
        std::string json;
        std::string expected;
    };
    // Here the text itself is the outermost value. With no record around it, 127 arrays are
    // accepted and 128 are refused, the same total of levels as a record with 126 arrays inside.
    // An integer too large for 64 bits is out of range here, where a u64 field calls it floating
    // point. The duplicate check also covers inner objects, as the `x` row shows.
    const Row rows[] = {
        {R"({"b":[1,2],"a":{"c":null}})", R"({"a":{"c":null},"b":[1,2]})"},
        {R"({"a":1,"a":1})", "duplicate key `a` at line 1 column 10"},
        {R"({"a":{"x":1,"x":2}})", "duplicate key `x` at line 1 column 15"},
        {R"({"a":1} x)", "trailing characters at line 1 column 9"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"18446744073709551616", "number out of range at line 1 column 20"},
        {nested(127), std::string(127, '[') + std::string(127, ']')},
        {nested(128), "recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& row : rows) {
        auto v = read_value(row.json);
        // Puts the written value or the message into one string, so both kinds of row share a
        // comparison. The echoed input is cut at 40 characters because the nested rows run to 256
        // brackets.
        EXPECT_EQ(v ? v->dump() : v.error().message, row.expected) << row.json.substr(0, 40);
    }
}

TEST(ReadFromValue, HasNoPositionAndCountsExtraElements) {
    using nlohmann::json;
    // With nine elements for eight fields the message gives the full length, because a tree knows
    // its size in advance. The text form of the same array stops at the ninth element with
    // "trailing characters".
    EXPECT_EQ(read_from_value<Worker>(json::array({"w", "n", "s", "c", "u", nullptr, nullptr, nullptr, 1})).error().message,
              "invalid length 9, expected fewer elements in array");
    // The other required fields are missing too, but the wrong type is met first and is the
    // failure reported.
    EXPECT_EQ(read_from_value<Worker>(json::object({{"workerId", 1}})).error().message, "invalid type: integer `1`, expected a string");
    EXPECT_EQ(read_from_value<Worker>(json(nullptr)).error().message, "invalid type: null, expected struct Worker");
    // Shows that the five fields of `kWorker` are enough from a tree as well as from text.
    EXPECT_TRUE(read_from_value<Worker>(json::parse(kWorker)));
}

}  // namespace
}  // namespace lmr::records
