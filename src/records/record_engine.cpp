// The reading and writing routines that every record declaration drives.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "records/value.hpp"

namespace lmr::records::detail {

namespace {

using Next = JsonReader::Next;

// Count phrase for the length messages: 1 gives "1 element", 0 and 2 give "0 elements" and "2
// elements".
std::string elements(std::size_t n) { return n == 1 ? "1 element" : fmt::format("{} elements", n); }

// Returns the field's place in the table, which `read_object_form` also uses as its bit number, or
// -1 for a key the record doesn't declare. The test for an empty second key matters: without it a
// JSON key "" would match the first field declared without a second key.
int match_key(const RecordTable& table, std::string_view key) {
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const FieldEntry& f = table.fields[i];
        if (f.key == key || (!f.second_key.empty() && f.second_key == key)) return static_cast<int>(i);
    }
    return -1;
}

// Used by the array form alone. A plain Optional is not included, so it may be missing from an
// object but not from an array: `[]` for a record whose single field is Optional fails with
// "invalid length 0".
bool defaults_when_missing(Presence p) { return p == Presence::Defaulted || p == Presence::OptionalDefaulted; }

// Members are filled as their keys arrive, in whatever order the text has them, so a failure part
// way leaves the record partly filled and the caller must discard it.
bool read_object_form(JsonReader& r, const RecordTable& table, void* record) {
    if (!r.open()) return false;
    // One bit per field, bit i for table entry i. 64 bits suffice because `table_of` refuses at
    // compile time a record with more fields.
    std::uint64_t seen = 0;
    bool first = true;
    while (true) {
        Next next = r.object_next(first);
        if (next == Next::Fail) return false;
        if (next == Next::End) break;
        std::string_view key;
        if (!r.string(key)) return false;
        int index = match_key(table, key);
        if (index < 0) {
            if (table.deny_unknown) {
                std::vector<std::string_view> names;
                for (const auto& f : table.fields) names.push_back(f.key);
                return r.fail_here(fmt::format("unknown field `{}`, expected {}", key, accepted_names(names.data(), names.size())));
            }
            if (!r.colon() || !r.skip_value(false)) return false;
            continue;
        }
        const FieldEntry& f = table.fields[static_cast<std::size_t>(index)];
        std::uint64_t bit = std::uint64_t{1} << index;
        // The first and second key of a field share one bit, so a text holding both is refused as
        // a duplicate although the names differ. The message gives the first key even when the
        // second was the one read.
        if (seen & bit) return r.fail_here(fmt::format("duplicate field `{}`", f.key));
        seen |= bit;
        if (!r.colon() || !f.read(r, record)) return false;
    }
    // Checked only after the closing brace, since keys may come in any order. The first missing
    // Required field in declaration order is reported; the other presences leave the member at its
    // initial value.
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const FieldEntry& f = table.fields[i];
        if (!(seen & (std::uint64_t{1} << i)) && f.presence == Presence::Required) {
            return r.fail_here(fmt::format("missing field `{}`", f.key));
        }
    }
    return true;
}

// Elements fill fields by position alone, so reordering a declaration changes what an array means,
// and a field that is never written still takes a place. With fields Required, Required,
// Defaulted, `[1,2]` leaves the third at its initial value, while `[1]` fails with "invalid length
// 1" and "with 3 elements".
bool read_array_form(JsonReader& r, const RecordTable& table, void* record, std::string_view label) {
    if (!r.open()) return false;
    bool first = true;
    bool ended = false;
    std::size_t count = table.fields.size();
    for (std::size_t i = 0; i < count; ++i) {
        const FieldEntry& f = table.fields[i];
        // After End the array is not asked for more; the remaining rounds only check that each
        // field left over may go without an element.
        if (!ended) {
            Next next = r.array_next(first);
            if (next == Next::Fail) return false;
            ended = next == Next::End;
        }
        if (ended) {
            if (defaults_when_missing(f.presence)) continue;
            return r.fail_here(fmt::format("invalid length {}, expected {} {} with {}", i, label, table.name, elements(count)));
        }
        if (!f.read(r, record)) return false;
    }
    if (ended) return true;
    Next next = r.array_next(first);
    if (next == Next::Fail) return false;
    if (next == Next::End) return true;
    // All fields are filled and another element follows. In a text read for the first time this
    // fails at that element, without reading further.
    if (r.source() == Source::Text) return r.fail_peek("trailing characters");
    // A value read again after its first pass: count what is left.
    std::size_t total = count;
    // `next` already stands on the first surplus element, and `total` starts at the field count.
    // With 2 fields and `[1,2,3,4]` the loop skips two elements and the message says "invalid
    // length 4".
    while (next == Next::Item) {
        if (!r.skip_value(false)) return false;
        ++total;
        next = r.array_next(first);
    }
    if (next == Next::Fail) return false;
    if (r.source() == Source::Value) {
        return r.fail_here(fmt::format("invalid length {}, expected fewer elements in array", total));
    }
    return r.fail_here(fmt::format("invalid length {}, expected {} in sequence", total, elements(count)));
}

}  // namespace

// The first character of the value chooses the form. `label` serves only the messages, where it
// tells a plain struct from a struct variant.
bool read_record(JsonReader& r, const RecordTable& table, void* record, std::string_view label) {
    int c = r.peek_value();
    if (c == '{') return read_object_form(r, table, record);
    if (c == '[') return read_array_form(r, table, record, label);
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type(fmt::format("{} {}", label, table.name));
}

// The caller must have an object open, which lets `write_tagged` put its tag before these members.
// A null `skip_when` means the field is written whatever it holds, so an absent optional then goes
// out as null.
void write_record_members(JsonWriter& w, const RecordTable& table, const void* record) {
    for (const FieldEntry& f : table.fields) {
        if (!f.written) continue;
        if (f.skip_when && f.skip_when(record)) continue;
        w.key(f.key);
        f.write(w, record);
    }
}

void write_record(JsonWriter& w, const RecordTable& table, const void* record) {
    w.begin_object();
    write_record_members(w, table, record);
    w.end_object();
}

// Asks each field's own test, which goes down into nested records. Text, numbers, booleans and
// enumerations count as content even when they are "" or 0, so a record with such a field is never
// empty. A record without fields is empty.
bool record_is_empty(const RecordTable& table, const void* record) {
    for (const FieldEntry& f : table.fields) {
        if (!f.empty(record)) return false;
    }
    return true;
}

namespace {

// The place of the matching wire name is also the index of the variant alternative, so `wire` must
// keep the order of the std::variant's types.
bool read_tag_value(JsonReader& r, const TaggedTable& table, std::size_t& index) {
    int c = r.peek_value();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c != '"') return r.invalid_type("variant identifier");
    std::string_view value;
    if (!r.string(value)) return false;
    for (std::size_t i = 0; i < table.wire.size(); ++i) {
        if (table.wire[i] == value) {
            index = i;
            return true;
        }
    }
    return r.fail_here(fmt::format("unknown variant `{}`, expected {}", value, accepted_names(table.wire.data(), table.wire.size())));
}

// The raw text of the value ahead, checked and skipped.
bool capture_value(JsonReader& r, std::string& into) {
    // The result is not needed; the call comes first so that the offset is taken where the value
    // itself begins.
    r.peek_value();
    std::size_t start = r.offset();
    if (!r.skip_value(true)) return false;
    // The bytes are copied as they stand, so escapes and the spelling of numbers reach the second
    // pass unchanged.
    into.append(r.text().substr(start, r.offset() - start));
    return true;
}

}  // namespace

// Two passes: the first takes the tag out and keeps the other members (or
// elements) as raw text in document order, repeats included; the second reads
// the chosen variant from that text. So the tag may stand anywhere.
bool read_tagged(JsonReader& r, const TaggedTable& table, void* record, bool nested) {
    int c = r.peek_value();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    std::string rest;
    std::size_t index = 0;
    bool have_tag = false;
    if (c == '{') {
        if (!r.open()) return false;
        // Rebuilds the object without its tag. With the tag "status",
        // `{"a":1,"status":"pending","b":2}` becomes `{"a":1,"b":2}`; `any` puts the comma only
        // between kept members. As the tag is gone, a variant that refuses unknown keys does not
        // stumble over it.
        rest = "{";
        bool first = true;
        bool any = false;
        while (true) {
            Next next = r.object_next(first);
            if (next == Next::Fail) return false;
            if (next == Next::End) break;
            // Taken before the key is read, so that the copy includes its quotes and escapes.
            std::size_t key_start = r.offset();
            std::string_view key;
            if (!r.string(key)) return false;
            // Only a repeated tag is refused here. Another repeated key stays in `rest`, and the
            // second pass refuses it if it belongs to a field of the variant.
            if (key == table.tag) {
                if (have_tag) return r.fail_here(fmt::format("duplicate field `{}`", table.tag));
                if (!r.colon() || !read_tag_value(r, table, index)) return false;
                have_tag = true;
                continue;
            }
            if (any) rest += ',';
            any = true;
            rest.append(r.text().substr(key_start, r.offset() - key_start));
            rest += ':';
            if (!r.colon() || !capture_value(r, rest)) return false;
        }
        rest += '}';
        if (!have_tag) return r.fail_here(fmt::format("missing field `{}`", table.tag));
    } else if (c == '[') {
        if (!r.open()) return false;
        bool first = true;
        Next next = r.array_next(first);
        if (next == Next::Fail) return false;
        // In the array form the tag must be the first element. The rest moves up by one, so
        // `["confirmed",1,2]` gives the variant `[1,2]`, and lengths in its messages do not count
        // the tag.
        if (next == Next::End) return r.fail_here(fmt::format("missing field `{}`", table.tag));
        if (!read_tag_value(r, table, index)) return false;
        rest = "[";
        bool any = false;
        while (true) {
            next = r.array_next(first);
            if (next == Next::Fail) return false;
            if (next == Next::End) break;
            if (any) rest += ',';
            any = true;
            if (!capture_value(r, rest)) return false;
        }
        rest += ']';
    } else {
        return r.invalid_type(fmt::format("internally tagged enum {}", table.name));
    }
    // `rest` must stay alive and unchanged while this reader works on it. `read_variant` replaces
    // the held alternative before reading, so after a failure the record holds the chosen variant
    // partly filled.
    JsonReader buffered(rest, Source::Buffered);
    if (table.read_variant(index)(buffered, record)) return true;
    // A failure of the second pass has no place in the text of its own; inside
    // a larger document it takes the place where the enclosing reading stands.
    if (nested) return r.fail_here(buffered.fault().text);
    return r.fail_unpositioned(buffered.fault().text);
}

// The tag goes first and the members of the variant follow in the same object, not in a nested
// one. A variant without fields gives an object with the tag alone.
void write_tagged(JsonWriter& w, const TaggedTable& table, const void* record) {
    std::size_t index = table.index(record);
    w.begin_object();
    w.key(table.tag);
    w.string(table.wire[index]);
    write_record_members(w, table.variant_table(index), table.variant_object(record));
    w.end_object();
}

bool read_text(JsonReader& r, std::string& out) {
    int c = r.peek_value();
    if (c == '"') return r.string_into(out);
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type("a string");
}

bool read_bool(JsonReader& r, bool& out) {
    int c = r.peek_value();
    if (c == 't' || c == 'f') {
        // Takes the first letter, so `ident` has only the rest of the word to check. `out` is set
        // before that check and means nothing when the result is false.
        r.bump();
        out = c == 't';
        return r.ident(out ? "rue" : "alse");
    }
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type("a boolean");
}

namespace {
bool read_number(JsonReader& r, Number& n, std::string_view name) {
    int c = r.peek_value();
    if (c == '-' || (c >= '0' && c <= '9')) return r.number(n);
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type(name);
}
}  // namespace

// `max` is the limit of the member's own type, which makes the narrowing cast in `read_kind`
// lossless. For a u8 member 300 exceeds 255 and fails with "invalid value: integer `300`, expected
// u8". A Float is refused even when its value is whole.
bool read_unsigned(JsonReader& r, std::uint64_t& out, std::uint64_t max, std::string_view name) {
    Number n;
    if (!read_number(r, n, name)) return false;
    switch (n.kind) {
        case Number::Kind::Unsigned:
            if (n.u > max) return r.fail_here(fmt::format("invalid value: integer `{}`, expected {}", n.u, name));
            out = n.u;
            return true;
        case Number::Kind::Signed:
            return r.fail_here(fmt::format("invalid value: integer `{}`, expected {}", n.i, name));
        case Number::Kind::Float: break;
    }
    return r.fail_here(fmt::format("invalid type: floating point `{}`, expected {}", describe_float(n.f), name));
}

bool read_signed(JsonReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view name) {
    Number n;
    if (!read_number(r, n, name)) return false;
    switch (n.kind) {
        case Number::Kind::Unsigned:
            // Compared as unsigned, before the cast: a number above the i64 range cast first could
            // turn negative and pass. For an i8 member 200 is over 127 and fails here, while -129
            // fails the lower bound below.
            if (n.u > static_cast<std::uint64_t>(max)) {
                return r.fail_here(fmt::format("invalid value: integer `{}`, expected {}", n.u, name));
            }
            out = static_cast<std::int64_t>(n.u);
            return true;
        case Number::Kind::Signed:
            if (n.i < min) return r.fail_here(fmt::format("invalid value: integer `{}`, expected {}", n.i, name));
            out = n.i;
            return true;
        case Number::Kind::Float: break;
    }
    return r.fail_here(fmt::format("invalid type: floating point `{}`, expected {}", describe_float(n.f), name));
}

// Integers are accepted too. Beyond 2^53 a double cannot hold every integer, so large ones may be
// rounded without a failure.
bool read_f64(JsonReader& r, double& out) {
    Number n;
    if (!read_number(r, n, "f64")) return false;
    switch (n.kind) {
        case Number::Kind::Unsigned: out = static_cast<double>(n.u); break;
        case Number::Kind::Signed: out = static_cast<double>(n.i); break;
        case Number::Kind::Float: out = n.f; break;
    }
    return true;
}

// False stands for not refusing repeated keys; `read_value` passes true here for
// RepeatedKeys::Refuse.
bool read_free_value(JsonReader& r, nlohmann::json& out) { return r.free_value(out, false); }

// The value is skipped first, which checks it with the tree reader's rules
// and failures, then its own text is read again into the compact form.
bool read_compact_free_value(JsonReader& r, Value& out) {
    std::string_view text;
    if (!skip_free_value(r, text)) return false;
    // KeepLast matches `read_free_value`, so both kinds of free value treat a repeated key alike.
    // A failure at this point is placed after the value, because the reader has already passed it.
    auto value = read_compact_value(std::string(text), RepeatedKeys::KeepLast);
    if (!value) return r.fail_here(std::move(value.error().message));
    out = std::move(*value);
    return true;
}

// On success `text` points into the reader's own input and is valid only as long as that input; on
// failure it is left as it was.
bool skip_free_value(JsonReader& r, std::string_view& text) {
    r.peek_value();
    std::size_t start = r.offset();
    if (!r.skip_value(true, false, true)) return false;
    text = r.text().substr(start, r.offset() - start);
    return true;
}

void write_compact_free_value(JsonWriter& w, const Value& value) {
    // An empty value must still write something, since in a record its key has already been
    // written.
    if (value.empty()) {
        w.null();
    } else {
        write(w, value);
    }
}

// A string naming the value, or an object whose one key names it and whose
// value is null.
bool read_enum(JsonReader& r, std::span<const std::string_view> wire, std::size_t& index) {
    // Sets `index` as soon as the name matches. In the object form the rest can still fail
    // afterwards, so `index` counts only when `read_enum` returns true.
    auto match = [&](std::string_view text) {
        for (std::size_t i = 0; i < wire.size(); ++i) {
            if (wire[i] == text) {
                index = i;
                return true;
            }
        }
        return r.fail_here(fmt::format("unknown variant `{}`, expected {}", text, accepted_names(wire.data(), wire.size())));
    };
    int c = r.peek_value();
    if (c == '"') {
        std::string_view text;
        return r.string(text) && match(text);
    }
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c != '{') return r.fail_peek("expected value");
    if (!r.open()) return false;
    c = r.peek_value();
    if (c == '}') return r.fail_peek("expected value");
    if (c < 0) return r.fail_peek("EOF while parsing an object");
    if (c != '"') return r.fail_peek("key must be a string");
    std::string_view text;
    if (!r.string(text) || !match(text) || !r.colon()) return false;
    c = r.peek_value();
    if (c == 'n') {
        r.bump();
        if (!r.ident("ull")) return false;
    } else if (c < 0) {
        return r.fail_peek("EOF while parsing a value");
    } else if (!r.invalid_type("unit")) {
        return false;
    }
    // Just one key is allowed: `{"pending":null}` reads like "pending", but a comma after the null
    // fails with "expected value".
    c = r.peek_value();
    if (c == '}') {
        // The brace has only been peeked at; `object_next` consumes it, so that the enclosing
        // reading goes on behind the object.
        bool first = true;
        return r.object_next(first) == Next::End;
    }
    if (c < 0) return r.fail_peek("EOF while parsing an object");
    return r.fail_here("expected value");
}

// Success means the list is open, and the caller then calls `array_next` until End, as `read_kind`
// does.
bool open_list(JsonReader& r) {
    int c = r.peek_value();
    if (c == '[') return r.open();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type("a sequence");
}

bool open_map(JsonReader& r) {
    int c = r.peek_value();
    if (c == '{') return r.open();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type("a map");
}

// `read_kind` holds this key while it reads the value behind it, then moves it into the map, where
// a repeated key replaces the earlier value.
bool read_map_key(JsonReader& r, std::string& key) { return r.string_into(key); }

// `read_from_value` reads this text back through the same record tables, so an untyped value needs
// no reading routine of its own.
std::expected<std::string, Cause> dump_compact(const nlohmann::json& value) {
    JsonWriter w(JsonWriter::Style::Compact);
    w.value(value);
    return std::move(w).finish();
}

std::expected<std::string, Cause> dump_compact_value(const Value& value) {
    JsonWriter w(JsonWriter::Style::Compact);
    write_compact_free_value(w, value);
    return std::move(w).finish();
}

// Line and column are worked out only here, from the fault's offset and the reader's text, so that
// text must still be alive. An unpositioned fault, such as one from the second pass of a tagged
// record at the top level, keeps its bare message.
ReadError to_read_error(const JsonReader& r) {
    const Fault& f = r.fault();
    if (!f.positioned) return ReadError{f.text};
    return ReadError{f.text + position_suffix(r.text(), f.offset)};
}

// Does not check what follows the value: `read_untagged` calls `finish` after its attempts, so
// text left over is reported only once some form has fitted.
bool read_untagged_text(JsonReader& r, std::string_view& value_text) {
    r.peek_value();
    std::size_t start = r.offset();
    if (!r.skip_value(true)) return false;
    value_text = r.text().substr(start, r.offset() - start);
    return true;
}

}  // namespace lmr::records::detail

namespace lmr::records {

// Builds no value. Keys are compared within one object only: `{"a":1,"a":2}` fails, while
// `{"a":{"b":1},"b":2}` passes.
std::expected<void, ReadError> check_unique_keys(std::string_view json) {
    JsonReader r(json, Source::Text);
    if (!r.skip_value(false, true) || !r.finish()) return std::unexpected(detail::to_read_error(r));
    return {};
}

std::expected<nlohmann::json, ReadError> read_value(std::string_view json, RepeatedKeys repeated) {
    JsonReader r(json, Source::Text);
    nlohmann::json out;
    // `finish` is part of the test because a complete value followed by more text, such as `{} 1`,
    // must fail as well.
    if (!r.free_value(out, repeated == RepeatedKeys::Refuse) || !r.finish()) return std::unexpected(detail::to_read_error(r));
    return out;
}

}  // namespace lmr::records
