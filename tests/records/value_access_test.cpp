// Free values held in the compact form inside records, and reading them by
// key and position.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/value_access.hpp"
#include "support/compact_values.hpp"

namespace lmr::records {
namespace {

// A record made for these tests, with one string and two free values, so that a value that falls
// back to null and one that may be absent can be told apart.
struct Holder {
    std::string name;
    Value data;
    std::optional<Value> extra;
};

}  // namespace

// A specialization has to be declared in a namespace that encloses its template, which the unnamed
// one does not, so that namespace is closed above and opened again below. It must also come before
// the first `read<Holder>`, which would otherwise use the primary template.
template <>
struct RecordDecl<Holder> {
    static constexpr std::string_view name = "Holder";
    // The order here is both the element order of the array form and the key order of the output.
    // An absent `data` is written as null; an absent `extra` is not written at all.
    static constexpr auto fields = std::tuple{
        field::required("name", &Holder::name),
        field::defaulted("data", &Holder::data),
        field::optional("extra", &Holder::extra).left_out(),
    };
};

namespace {

std::string text_of(const Value& value) { return *compact_value_text(value.root()); }

// Repeats are judged by level: a second `b` inside `data` replaces the first, but a second `data`
// in the record itself is refused.
TEST(ValueField, ReadsKeepsLastAndWritesBack) {
    struct Case {
        const char* input;
        const char* expected;  // the record written back, or the error
    };
    // The number 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold.
    // Its 20 digits follow the 10 bytes `"data":[1,` on the second line, so the last digit is at
    // column 30. Counting from the start of the value would give another column.
    const Case cases[] = {
        {R"({"name":"n","data":{"b":[1,-2,0.5],"a":"x","b":true}})", R"({"name":"n","data":{"a":"x","b":true}})"},
        {R"(["n",{"k":null},[]])", R"({"name":"n","data":{"k":null},"extra":[]})"},
        {R"({"name":"n"})", R"({"name":"n","data":null})"},
        {R"({"name":"n","extra":null})", R"({"name":"n","data":null})"},
        // Failures inside the value are placed in the whole text.
        {"{\"name\":\"n\",\n\"data\":[1,18446744073709551616]}", "number out of range at line 2 column 30"},
        {R"({"name":"n","data":{"a":1,}})", "trailing comma at line 1 column 27"},
        {R"({"name":"n","data":"\ud800"})", "unexpected end of hex escape at line 1 column 26"},
        {R"({"data":1,"data":2,"name":"n"})", "duplicate field `data` at line 1 column 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto holder = read<Holder>(c.input);
        EXPECT_EQ(holder ? *write_compact(*holder) : holder.error().message, c.expected);
    }
}

TEST(ValueField, CopiesAndMovesOwnTheirBytes) {
    // Short texts live inside the string object itself: a moved or copied
    // value must still find its strings.
    std::vector<Value> values;
    // Forty appends make the vector grow several times, so the early values are moved to new
    // storage repeatedly before their text is read. The closing quote and braces are added after
    // the number to complete the JSON.
    for (int i = 0; i < 40; ++i) values.push_back(read<Holder>(R"({"name":"n","data":{"k":"v)" + std::to_string(i) + "\"}}")->data);
    Value copy;
    {
        // The inner scope destroys the source before the copy is read, so a copy that still
        // pointed into `holder` would show up below.
        Holder holder = *read<Holder>(R"({"name":"n","data":["a\nb",{"z":"w"}]})");
        copy = holder.data;
    }
    EXPECT_EQ(text_of(copy), R"(["a\nb",{"z":"w"}])");
    EXPECT_EQ(text_of(values[0]), R"({"k":"v0"})");
    EXPECT_EQ(text_of(values[39]), R"({"k":"v39"})");
}

// Lookups report absence instead of failing: a missing key, an index past the end, an index into
// an object and a key looked up in an array all give an empty result. `string_member` also treats
// a member of another kind as absent.
TEST(ValueAccess, MembersElementsAndTheirKinds) {
    Value v = value_from_text(R"({"s":"text","n":-5,"a":[10,"b",null],"o":{"k":"last","k":"kept"},"s2":1})");
    auto root = v.root();
    EXPECT_EQ(string_member(root, "s"), "text");
    EXPECT_EQ(string_member(root, "n"), std::nullopt);
    EXPECT_EQ(string_member(root, "missing"), std::nullopt);
    EXPECT_EQ(find(root, "n")->signed_value(), -5);
    EXPECT_EQ(string_member(*find(root, "o"), "k"), "kept");

    auto a = *find(root, "a");
    EXPECT_EQ(at(a, 0)->unsigned_value(), 10u);
    EXPECT_EQ(at(a, 1)->string(), "b");
    EXPECT_TRUE(is_null(*at(a, 2)));
    EXPECT_FALSE(at(a, 3));
    EXPECT_FALSE(at(root, 0));
    EXPECT_FALSE(find(a, "s"));

    EXPECT_EQ(to_json(root), nlohmann::json::parse(R"({"s":"text","n":-5,"a":[10,"b",null],"o":{"k":"kept"},"s2":1})"));
    // Text that does not parse becomes a null value here, without an error, so a typo in a test's
    // JSON shows only as missing members.
    EXPECT_TRUE(is_null(value_from_text("{not json").root()));
}

// `find` also accepts the result of another `find`, so a path can be followed without checking
// each step; an absent or non-object step makes the rest absent.
TEST(ValueAccess, PathsThroughAbsentMembersAndNumbersAsDoubles) {
    Value v = value_from_text(R"({"o":{"p":{"s":"deep"}},"u":18446744073709551615,"i":-3,"f":0.5,"t":"1","b":true})");
    auto root = v.root();
    EXPECT_EQ(string_member(find(find(root, "o"), "p"), "s"), "deep");
    EXPECT_EQ(string_member(find(find(root, "missing"), "p"), "s"), std::nullopt);
    EXPECT_FALSE(find(find(root, "t"), "p"));
    // Only JSON numbers convert: the string `1` and the boolean give nothing. The largest unsigned
    // value has no exact double, and both sides round to 2^64, so they compare equal.
    const std::pair<std::string_view, std::optional<double>> numbers[] = {
        {"u", 18446744073709551615.0}, {"i", -3.0}, {"f", 0.5}, {"t", std::nullopt}, {"b", std::nullopt}, {"o", std::nullopt}};
    for (const auto& [key, number] : numbers) EXPECT_EQ(number_value(*find(root, key)), number) << key;
}

// Strings are given raw, without quotes or escapes, while objects and arrays become compact JSON
// with sorted keys. Null, a missing key and a root that is not an object all give an empty cell,
// so a cell alone cannot tell them apart.
TEST(ValueAccess, FieldsAsTableCells) {
    Value v = value_from_text(
        R"({"null":null,"s":"a\tb","t":true,"f":false,"u":12,"i":-3,"x":1e21,"y":2.0,"o":{"b":1,"a":[1e-7]},"e":[]})");
    const std::pair<const char*, const char*> cases[] = {
        {"null", ""}, {"s", "a\tb"}, {"t", "true"}, {"f", "false"}, {"u", "12"}, {"i", "-3"}, {"x", "1e21"},
        {"y", "2.0"}, {"o", R"({"a":[1e-7],"b":1})"}, {"e", "[]"}, {"missing", ""},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(value_field_text(v.root(), key), text) << key;
    EXPECT_EQ(value_field_text(value_from_text(R"(["s"])").root(), "s"), "");
}

TEST(ValueAccess, PrettyTextMatchesTheTreeForm) {
    const char* text = R"({"b":[1,2.5,{"y":[],"x":{}}],"a":"é\u0001"})";
    Value v = value_from_text(text);
    output::JsonWriter tree(output::JsonWriter::Style::Indented);
    tree.value(nlohmann::json::parse(text));
    // Both sides must agree byte for byte, including sorted keys, empty containers and the escaped
    // control character. `finish` is called on the moved writer, so this is its last use.
    EXPECT_EQ(*value_text(v.root()), *std::move(tree).finish());
}

}  // namespace
}  // namespace lmr::records
