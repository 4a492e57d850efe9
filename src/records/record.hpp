// Records: every JSON record the program reads or writes is a plain struct
// plus one declaration; one routine reads it and one writes it.
//
// Reading and writing:
//   records::read<T>(text)          strict reading of a whole text (reply body,
//                                   file, stream line) into T; failures carry
//                                   " at line L column C"
//   records::read_value(text)       an untyped nlohmann::json with the same
//                                   strictness (a repeated key is refused, or
//                                   with RepeatedKeys::KeepLast keeps its last value)
//   records::read_from_value<T>(v)  T from an untyped value already read
//                                   (error details, trigger results); no position
//   records::read_untagged<A, B>(text, "Name")  the first of A, B that fits
//   records::write_pretty(x)        indented, two spaces, no final newline
//   records::write_compact(x)       no white space (request bodies, caches)
// T (and x) may be a record, a tagged record, a list, a map, an optional, an
// enumeration, text, a number or an untyped value.
//
// Declaring a record (keys in declaration order, which is also the order of
// the array form and of writing):
//   struct Worker { std::string worker_id; std::optional<std::string> app_id; };
//   template <> struct records::RecordDecl<Worker> {
//       static constexpr std::string_view name = "Worker";
//       static constexpr auto fields = std::tuple{
//           field::required("workerId", &Worker::worker_id),
//           field::optional("appId", &Worker::app_id).left_out(),
//       };
//   };
// Field classes: `required`, `optional` (member is std::optional; null or a
// missing key give none), `defaulted` (a missing key keeps the member's
// initial value), `optional_defaulted`. Modifiers:
//   .also_key("k")          a second key that fills the same field
//   .left_out()             an absent optional is not written (default: null)
//   .left_out_when_empty()  an empty list, map or record is not written
//   .never_written()        read but not written
// A record refusing unknown keys adds `static constexpr bool deny_unknown = true;`.
// A field's kind follows from its member type: std::string, bool, unsigned
// and signed integers (expected text "u8", "u64", "i64", …), double,
// records::Value (a free value read from a reply, in the compact form of
// records/value.hpp), nlohmann::json (a free value we build), std::vector,
// std::map<std::string, T>, std::optional, enumerations (EnumDecl), records
// (RecordDecl), tagged records (TaggedDecl), types with a CustomKind. An
// empty struct with no declaration is a record without fields.
//
// Enumerations: `enum class E : std::uint8_t {...}` plus
//   template <> struct records::EnumDecl<E> {
//       static constexpr std::array<std::string_view, N> wire = {...};  // in value order
//   };
// read from a string (or an object whose one key is the value and whose value
// is null); written as the wire string. `wire_name(e)` and `from_wire<E>(s)`.
//
// Tagged records (one member, the tag, names the variant):
//   struct LoginRedeemResponse { std::variant<Pending, Confirmed, Expired> value; };
//   template <> struct records::TaggedDecl<LoginRedeemResponse> {
//       static constexpr std::string_view name = "LoginRedeemResponse";
//       static constexpr std::string_view tag = "status";
//       static constexpr std::array<std::string_view, 3> wire = {"pending", "confirmed", "expired"};
//       static constexpr auto value = &LoginRedeemResponse::value;
//   };
// The variants are records whose declared names read "LoginRedeemResponse::Confirmed".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error/cli_error.hpp"
#include "records/json_reader.hpp"
#include "output/json_writer.hpp"

namespace lmr::records {

// Records are written through the program's one JSON writer.
using output::JsonWriter;

struct ReadError {
    std::string message;  // the display text, with " at line L column C" where a position applies
};

template <class T> struct RecordDecl;
template <class T> struct EnumDecl;
class Value;  // records/value.hpp
template <class T> struct TaggedDecl;
// A member type that reads and writes itself:
//   static bool read(JsonReader&, T&);  static void write(JsonWriter&, const T&);
template <class T> struct CustomKind;

enum class Presence : std::uint8_t { Required, Optional, Defaulted, OptionalDefaulted };

template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    Presence presence;
    std::string_view second_key{};
    bool leave_out_absent = false;
    bool leave_out_empty = false;
    bool written = true;

    constexpr Field also_key(std::string_view k) const {
        Field f = *this;
        f.second_key = k;
        return f;
    }
    constexpr Field left_out() const {
        Field f = *this;
        f.leave_out_absent = true;
        return f;
    }
    constexpr Field left_out_when_empty() const {
        Field f = *this;
        f.leave_out_empty = true;
        return f;
    }
    constexpr Field never_written() const {
        Field f = *this;
        f.written = false;
        return f;
    }
};

namespace detail {
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_text_map : std::false_type {};
template <class T, class C, class A> struct is_text_map<std::map<std::string, T, C, A>> : std::true_type {};
template <class T> constexpr bool is_json_v = std::is_same_v<T, nlohmann::json>;
template <class T> constexpr bool is_value_v = std::is_same_v<T, Value>;
template <class T> constexpr bool has_record_decl = requires { RecordDecl<T>::fields; };
template <class T> constexpr bool has_enum_decl = requires { EnumDecl<T>::wire; };
template <class T> constexpr bool has_tagged_decl = requires { TaggedDecl<T>::wire; };
template <class T> constexpr bool has_custom_kind = requires { &CustomKind<T>::read; };
template <class T> constexpr bool is_record_v = has_record_decl<T> || (std::is_class_v<T> && std::is_empty_v<T> && !has_tagged_decl<T>);
template <class> constexpr bool always_false = false;
}  // namespace detail

namespace field {
template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
    return {key, member, Presence::Required};
}
template <class R, class M>
constexpr Field<R, M> optional(std::string_view key, M R::*member) {
    static_assert(detail::is_optional<M>::value, "an optional field holds a std::optional");
    return {key, member, Presence::Optional};
}
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
    return {key, member, Presence::Defaulted};
}
template <class R, class M>
constexpr Field<R, M> optional_defaulted(std::string_view key, M R::*member) {
    static_assert(detail::is_optional<M>::value, "an optional field holds a std::optional");
    return {key, member, Presence::OptionalDefaulted};
}
}  // namespace field

// ---------------------------------------------------------------------------
// The engine under the templates: records are described by tables of plain
// function pointers, so each record adds a few small functions and the
// reading and writing logic exists once.
namespace detail {

using ReadFn = bool (*)(JsonReader&, void* record);
using WriteFn = void (*)(JsonWriter&, const void* record);
using TestFn = bool (*)(const void* record);

struct RecordTable;

// A member's kind as data, for a reader that cannot be a template over the
// member (the piecewise reader, records/piece_reader.hpp).
struct KindInfo {
    enum class Tag : std::uint8_t {
        Text, Bool, Unsigned, Signed, Float,
        FreeValue,  // an untyped value, either form
        Optional, List, Map, Enum, Record,
        Other,  // tagged records and custom kinds
    };
    Tag tag = Tag::Other;
    // Integers: the range and the name messages give it ("u64").
    std::int64_t min = 0;
    std::uint64_t max = 0;
    std::string_view name{};
    // Enumerations: the wire names.
    std::span<const std::string_view> wire{};
    // Optionals, lists and maps: what they hold.
    const KindInfo& (*element)() = nullptr;
    const RecordTable& (*record)() = nullptr;
};

template <class M> const KindInfo& kind_of();

struct FieldEntry {
    std::string_view key;
    std::string_view second_key;
    Presence presence;
    bool written;
    ReadFn read;
    WriteFn write;
    TestFn skip_when;  // null, or true when the member is not to be written
    TestFn empty;      // true when the member holds nothing (absent or empty)
    const KindInfo& (*kind)();
};

struct RecordTable {
    std::string_view name;
    std::span<const FieldEntry> fields;
    bool deny_unknown;
};

struct TaggedTable {
    std::string_view name;
    std::string_view tag;
    std::span<const std::string_view> wire;
    std::size_t (*index)(const void* record);
    ReadFn (*read_variant)(std::size_t index);
    const RecordTable& (*variant_table)(std::size_t index);
    const void* (*variant_object)(const void* record);
};

// Record reading with the record's expected text "<label> <name>".
bool read_record(JsonReader& r, const RecordTable& table, void* record, std::string_view label);
void write_record(JsonWriter& w, const RecordTable& table, const void* record);
void write_record_members(JsonWriter& w, const RecordTable& table, const void* record);
bool record_is_empty(const RecordTable& table, const void* record);

bool read_tagged(JsonReader& r, const TaggedTable& table, void* record, bool nested);
void write_tagged(JsonWriter& w, const TaggedTable& table, const void* record);

bool read_text(JsonReader& r, std::string& out);
bool read_bool(JsonReader& r, bool& out);
bool read_unsigned(JsonReader& r, std::uint64_t& out, std::uint64_t max, std::string_view name);
bool read_signed(JsonReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view name);
bool read_f64(JsonReader& r, double& out);
bool read_free_value(JsonReader& r, nlohmann::json& out);
// A free value in the compact form, with the same rules and failures as the
// tree above (a repeated key keeps its last value).
bool read_compact_free_value(JsonReader& r, Value& out);
// Reads over a free value with the same checks, leaving `text` on its bytes.
bool skip_free_value(JsonReader& r, std::string_view& text);
void write_compact_free_value(JsonWriter& w, const Value& value);
bool read_enum(JsonReader& r, std::span<const std::string_view> wire, std::size_t& index);
// Opens a list or map, or fails with the invalid-type message.
bool open_list(JsonReader& r);
bool open_map(JsonReader& r);
// A map key, copied.
bool read_map_key(JsonReader& r, std::string& key);

std::expected<std::string, Cause> dump_compact(const nlohmann::json& value);
std::expected<std::string, Cause> dump_compact_value(const Value& value);
ReadError to_read_error(const JsonReader& r);

template <class T> constexpr std::string_view int_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

template <class T> const RecordTable& table_of();
template <class T> const TaggedTable& tagged_table_of();

template <class M> bool read_kind(JsonReader& r, M& out);
template <class M> void write_kind(JsonWriter& w, const M& value);
template <class M> bool kind_is_empty(const M& value);

template <class M>
bool read_kind(JsonReader& r, M& out) {
    if constexpr (std::is_same_v<M, std::string>) {
        return read_text(r, out);
    } else if constexpr (std::is_same_v<M, std::string_view>) {
        // A borrowed text only goes out, in a request body written at once:
        // nothing read could outlive the bytes it would point into.
        return r.fail_unpositioned("a borrowed text is written, never read");
    } else if constexpr (std::is_same_v<M, bool>) {
        return read_bool(r, out);
    } else if constexpr (std::is_integral_v<M> && std::is_unsigned_v<M>) {
        std::uint64_t v = 0;
        if (!read_unsigned(r, v, std::numeric_limits<M>::max(), int_name<M>())) return false;
        out = static_cast<M>(v);
        return true;
    } else if constexpr (std::is_integral_v<M>) {
        std::int64_t v = 0;
        if (!read_signed(r, v, std::numeric_limits<M>::min(), std::numeric_limits<M>::max(), int_name<M>())) return false;
        out = static_cast<M>(v);
        return true;
    } else if constexpr (std::is_same_v<M, double>) {
        return read_f64(r, out);
    } else if constexpr (is_json_v<M>) {
        return read_free_value(r, out);
    } else if constexpr (is_value_v<M>) {
        return read_compact_free_value(r, out);
    } else if constexpr (has_custom_kind<M>) {
        return CustomKind<M>::read(r, out);
    } else if constexpr (is_optional<M>::value) {
        bool was_null = false;
        if (!r.take_null(was_null)) return false;
        if (was_null) {
            out.reset();
            return true;
        }
        return read_kind(r, out.emplace());
    } else if constexpr (is_vector<M>::value) {
        if (!open_list(r)) return false;
        bool first = true;
        while (true) {
            auto next = r.array_next(first);
            if (next == JsonReader::Next::Fail) return false;
            if (next == JsonReader::Next::End) return true;
            typename M::value_type element{};
            if (!read_kind(r, element)) return false;
            out.push_back(std::move(element));
        }
    } else if constexpr (is_text_map<M>::value) {
        if (!open_map(r)) return false;
        bool first = true;
        while (true) {
            auto next = r.object_next(first);
            if (next == JsonReader::Next::Fail) return false;
            if (next == JsonReader::Next::End) return true;
            std::string key;
            if (!read_map_key(r, key) || !r.colon()) return false;
            typename M::mapped_type value{};
            if (!read_kind(r, value)) return false;
            out.insert_or_assign(std::move(key), std::move(value));
        }
    } else if constexpr (has_enum_decl<M>) {
        std::size_t index = 0;
        if (!read_enum(r, EnumDecl<M>::wire, index)) return false;
        out = static_cast<M>(index);
        return true;
    } else if constexpr (has_tagged_decl<M>) {
        return read_tagged(r, tagged_table_of<M>(), &out, true);
    } else if constexpr (is_record_v<M>) {
        return read_record(r, table_of<M>(), &out, "struct");
    } else {
        static_assert(always_false<M>, "no JSON kind for this member type");
    }
}

template <class M>
void write_kind(JsonWriter& w, const M& value) {
    if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::string_view>) {
        w.string(value);
    } else if constexpr (std::is_same_v<M, bool>) {
        w.boolean(value);
    } else if constexpr (std::is_integral_v<M> && std::is_unsigned_v<M>) {
        w.u64(value);
    } else if constexpr (std::is_integral_v<M>) {
        w.i64(value);
    } else if constexpr (std::is_same_v<M, double>) {
        w.f64(value);
    } else if constexpr (is_json_v<M>) {
        w.value(value);
    } else if constexpr (is_value_v<M>) {
        write_compact_free_value(w, value);
    } else if constexpr (has_custom_kind<M>) {
        CustomKind<M>::write(w, value);
    } else if constexpr (is_optional<M>::value) {
        if (value) {
            write_kind(w, *value);
        } else {
            w.null();
        }
    } else if constexpr (is_vector<M>::value) {
        w.begin_array();
        for (const auto& element : value) write_kind(w, element);
        w.end_array();
    } else if constexpr (is_text_map<M>::value) {
        w.begin_object();
        for (const auto& [k, v] : value) {
            w.key(k);
            write_kind(w, v);
        }
        w.end_object();
    } else if constexpr (has_enum_decl<M>) {
        w.string(EnumDecl<M>::wire[static_cast<std::size_t>(value)]);
    } else if constexpr (has_tagged_decl<M>) {
        write_tagged(w, tagged_table_of<M>(), &value);
    } else if constexpr (is_record_v<M>) {
        write_record(w, table_of<M>(), &value);
    } else {
        static_assert(always_false<M>, "no JSON kind for this member type");
    }
}

template <class M>
bool kind_is_empty(const M& value) {
    if constexpr (is_optional<M>::value) {
        return !value.has_value();
    } else if constexpr (is_vector<M>::value || is_text_map<M>::value) {
        return value.empty();
    } else if constexpr (is_record_v<M> && !has_tagged_decl<M>) {
        return record_is_empty(table_of<M>(), &value);
    } else {
        return false;
    }
}

template <class R> constexpr const auto& fields_of() { return RecordDecl<R>::fields; }

template <class R, std::size_t I>
bool read_field(JsonReader& r, void* record) {
    constexpr auto& f = std::get<I>(RecordDecl<R>::fields);
    return read_kind(r, static_cast<R*>(record)->*(f.member));
}

template <class R, std::size_t I>
void write_field(JsonWriter& w, const void* record) {
    constexpr auto& f = std::get<I>(RecordDecl<R>::fields);
    write_kind(w, static_cast<const R*>(record)->*(f.member));
}

template <class R, std::size_t I>
bool field_is_empty(const void* record) {
    constexpr auto& f = std::get<I>(RecordDecl<R>::fields);
    return kind_is_empty(static_cast<const R*>(record)->*(f.member));
}

template <class R, std::size_t I>
constexpr FieldEntry make_entry() {
    constexpr auto& f = std::get<I>(RecordDecl<R>::fields);
    return FieldEntry{
        f.key,
        f.second_key,
        f.presence,
        f.written,
        &read_field<R, I>,
        &write_field<R, I>,
        (f.leave_out_absent || f.leave_out_empty) ? &field_is_empty<R, I> : nullptr,
        &field_is_empty<R, I>,
        &kind_of<std::remove_cvref_t<decltype(std::declval<R&>().*(f.member))>>,
    };
}

template <class R, std::size_t... I>
constexpr auto make_entries(std::index_sequence<I...>) {
    return std::array<FieldEntry, sizeof...(I)>{make_entry<R, I>()...};
}

template <class R> constexpr bool deny_unknown() {
    if constexpr (requires { RecordDecl<R>::deny_unknown; }) {
        return RecordDecl<R>::deny_unknown;
    } else {
        return false;
    }
}

template <class T>
const RecordTable& table_of() {
    if constexpr (has_record_decl<T>) {
        static constexpr auto entries =
            make_entries<T>(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(RecordDecl<T>::fields)>>>{});
        static_assert(entries.size() <= 64, "a record holds at most 64 fields");
        static constexpr RecordTable table{RecordDecl<T>::name, entries, deny_unknown<T>()};
        return table;
    } else {
        static constexpr RecordTable table{"", {}, false};
        return table;
    }
}

template <class T, std::size_t I>
bool read_variant(JsonReader& r, void* record) {
    auto& holder = static_cast<T*>(record)->*(TaggedDecl<T>::value);
    auto& alternative = holder.template emplace<I>();
    using Alt = std::variant_alternative_t<I, std::remove_cvref_t<decltype(holder)>>;
    return read_record(r, table_of<Alt>(), &alternative, "struct variant");
}

template <class T, std::size_t... I>
ReadFn variant_reader(std::size_t index, std::index_sequence<I...>) {
    static constexpr ReadFn readers[] = {&read_variant<T, I>...};
    return readers[index];
}

template <class T, std::size_t... I>
const RecordTable& variant_table(std::size_t index, std::index_sequence<I...>) {
    using V = std::remove_cvref_t<decltype(std::declval<T&>().*(TaggedDecl<T>::value))>;
    static const RecordTable* tables[] = {&table_of<std::variant_alternative_t<I, V>>()...};
    return *tables[index];
}

template <class T>
const TaggedTable& tagged_table_of() {
    using D = TaggedDecl<T>;
    using V = std::remove_cvref_t<decltype(std::declval<T&>().*(D::value))>;
    constexpr std::size_t n = std::variant_size_v<V>;
    static_assert(D::wire.size() == n, "one wire value per variant");
    static constexpr TaggedTable table{
        D::name,
        D::tag,
        D::wire,
        [](const void* record) { return (static_cast<const T*>(record)->*(D::value)).index(); },
        [](std::size_t index) { return variant_reader<T>(index, std::make_index_sequence<n>{}); },
        [](std::size_t index) -> const RecordTable& { return variant_table<T>(index, std::make_index_sequence<n>{}); },
        [](const void* record) -> const void* {
            return std::visit([](const auto& alt) -> const void* { return &alt; }, static_cast<const T*>(record)->*(D::value));
        },
    };
    return table;
}

template <class M>
const KindInfo& kind_of() {
    using Tag = KindInfo::Tag;
    if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::string_view>) {
        static constexpr KindInfo kind{.tag = Tag::Text};
        return kind;
    } else if constexpr (std::is_same_v<M, bool>) {
        static constexpr KindInfo kind{.tag = Tag::Bool};
        return kind;
    } else if constexpr (std::is_integral_v<M> && std::is_unsigned_v<M>) {
        static constexpr KindInfo kind{.tag = Tag::Unsigned, .max = std::numeric_limits<M>::max(), .name = int_name<M>()};
        return kind;
    } else if constexpr (std::is_integral_v<M>) {
        static constexpr KindInfo kind{.tag = Tag::Signed,
                                       .min = std::numeric_limits<M>::min(),
                                       .max = static_cast<std::uint64_t>(std::numeric_limits<M>::max()),
                                       .name = int_name<M>()};
        return kind;
    } else if constexpr (std::is_same_v<M, double>) {
        static constexpr KindInfo kind{.tag = Tag::Float};
        return kind;
    } else if constexpr (is_json_v<M> || is_value_v<M>) {
        static constexpr KindInfo kind{.tag = Tag::FreeValue};
        return kind;
    } else if constexpr (has_custom_kind<M>) {
        static constexpr KindInfo kind{.tag = Tag::Other};
        return kind;
    } else if constexpr (is_optional<M>::value) {
        static constexpr KindInfo kind{.tag = Tag::Optional, .element = &kind_of<typename M::value_type>};
        return kind;
    } else if constexpr (is_vector<M>::value) {
        static constexpr KindInfo kind{.tag = Tag::List, .element = &kind_of<typename M::value_type>};
        return kind;
    } else if constexpr (is_text_map<M>::value) {
        static constexpr KindInfo kind{.tag = Tag::Map, .element = &kind_of<typename M::mapped_type>};
        return kind;
    } else if constexpr (has_enum_decl<M>) {
        static constexpr KindInfo kind{.tag = Tag::Enum, .wire = EnumDecl<M>::wire};
        return kind;
    } else if constexpr (has_tagged_decl<M>) {
        static constexpr KindInfo kind{.tag = Tag::Other};
        return kind;
    } else if constexpr (is_record_v<M>) {
        static constexpr KindInfo kind{.tag = Tag::Record, .record = &table_of<M>};
        return kind;
    } else {
        static_assert(always_false<M>, "no JSON kind for this member type");
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Public entry points.

template <class T>
std::expected<T, ReadError> read(std::string_view json) {
    JsonReader r(json, Source::Text);
    T out{};
    bool ok;
    if constexpr (detail::has_tagged_decl<T>) {
        ok = detail::read_tagged(r, detail::tagged_table_of<T>(), &out, false);
    } else {
        ok = detail::read_kind(r, out);
    }
    if (!ok || !r.finish()) return std::unexpected(detail::to_read_error(r));
    return out;
}

// What `read_value` does with a key repeated in one object: refuse it, or
// keep its last value (cells and files that people write by hand).
enum class RepeatedKeys : std::uint8_t { Refuse, KeepLast };

std::expected<nlohmann::json, ReadError> read_value(std::string_view json, RepeatedKeys repeated = RepeatedKeys::Refuse);
// Walks the whole text (iteratively, at any depth) and fails on a key
// repeated within one object, or on text that is no JSON.
std::expected<void, ReadError> check_unique_keys(std::string_view json);

// Reads T again from an untyped value: no positions; an array form with too
// many elements is "invalid length <n>, expected fewer elements in array".
template <class T, class V>
    requires(detail::is_json_v<V> || detail::is_value_v<V>)
std::expected<T, ReadError> read_from_value(const V& value) {
    auto text = [&] {
        if constexpr (detail::is_value_v<V>) {
            return detail::dump_compact_value(value);
        } else {
            return detail::dump_compact(value);
        }
    }();
    if (!text) return std::unexpected(ReadError{text.error().text()});
    JsonReader r(*text, Source::Value);
    T out{};
    if (!detail::read_kind(r, out)) return std::unexpected(detail::to_read_error(r));
    return out;
}

namespace detail {
// Reads the whole value once (syntax and nesting checked, with positions),
// then gives the text that the attempts read again.
bool read_untagged_text(JsonReader& r, std::string_view& value_text);

template <class T, class V>
bool try_variant(std::string_view text, std::optional<V>& out) {
    if (out) return true;
    JsonReader r(text, Source::Buffered);
    T candidate{};
    if (read_kind(r, candidate)) out.emplace(std::in_place_type<T>, std::move(candidate));
    return true;
}
}  // namespace detail

// Reads a reply that carries no tag: the forms are tried in order and the
// first that fits wins; when none fits the failure names the untagged `name`.
template <class... Ts>
std::expected<std::variant<Ts...>, ReadError> read_untagged(std::string_view json, std::string_view name) {
    JsonReader r(json, Source::Text);
    std::string_view value_text;
    if (!detail::read_untagged_text(r, value_text)) return std::unexpected(detail::to_read_error(r));
    std::optional<std::variant<Ts...>> out;
    (detail::try_variant<Ts>(value_text, out), ...);
    if (!out) return std::unexpected(ReadError{"data did not match any variant of untagged enum " + std::string(name)});
    if (!r.finish()) return std::unexpected(detail::to_read_error(r));
    return std::move(*out);
}

template <class T>
Step<std::string> write_pretty(const T& value) {
    JsonWriter w(JsonWriter::Style::Indented);
    detail::write_kind(w, value);
    return std::move(w).finish();
}

template <class T>
Step<std::string> write_compact(const T& value) {
    JsonWriter w(JsonWriter::Style::Compact);
    detail::write_kind(w, value);
    return std::move(w).finish();
}

// Writes one value into a document being built (nested outputs composed by hand).
template <class T>
void write(JsonWriter& w, const T& value) {
    detail::write_kind(w, value);
}

// Writes a record's members into an object the caller has opened.
template <class T>
void write_members(JsonWriter& w, const T& record) {
    detail::write_record_members(w, detail::table_of<T>(), &record);
}

template <class E>
constexpr std::string_view wire_name(E value) {
    return EnumDecl<E>::wire[static_cast<std::size_t>(value)];
}

template <class E>
constexpr std::optional<E> from_wire(std::string_view text) {
    for (std::size_t i = 0; i < EnumDecl<E>::wire.size(); ++i) {
        if (EnumDecl<E>::wire[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace lmr::records
