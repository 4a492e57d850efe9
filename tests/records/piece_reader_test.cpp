// The piecewise reader against the whole-text reader, which is right by
// definition: the same verdict on every text, however it is cut into pieces,
// and where both accept, the listener was handed the text and boolean values
// of the record read whole, record by record.
#include <algorithm>
#include <cstdio>
#include <array>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/piece_cuts.hpp"
#include "records/piece_reader.hpp"
#include "records/sync.hpp"
#include "records/sync_reply_text.hpp"
#include "records/value.hpp"

namespace lmr::records {
namespace {

// Small records reaching the kinds the sync reply lacks.
enum class Shade : std::uint8_t { Red, Green };

// The smallest record with both kinds of value a listener can be handed, a text and a boolean. It
// is reached through a list of optionals in PieceProbe and directly as the element of a root list.
struct PieceLeaf {
    std::string id;
    bool flag{};
};
// Declared below to refuse unknown keys and to accept a second name for `id`, so it covers rules
// that the sync reply records do not exercise in these tests.
struct PieceSealed {
    std::string id;
    std::uint16_t port{};
};
// Holds the two sorts of optional side by side. `on` may be missing or null; `note` wraps one
// optional in another, so the type itself can tell a missing member, a null and a text apart. In
// array form `on` needs its place even when null, while `note` may be left off the end.
struct PieceInner {
    std::string name;
    std::optional<bool> on;
    std::optional<std::optional<std::string>> note;
};
// Gathers one member of many kinds: narrow and wide integers, a double, an enumeration, lists,
// maps, nested records and an untyped value. The probe cases change one member at a time and leave
// the rest out, which works because just `title` and `count` are required.
struct PieceProbe {
    std::string title;
    std::int64_t count{};
    std::optional<PieceInner> inner;
    std::uint8_t level{};
    std::int8_t tilt{};
    double ratio{};
    Shade shade{};
    bool live{};
    std::optional<std::vector<std::optional<PieceLeaf>>> leaves;
    std::map<std::string, std::uint8_t> limits;
    std::map<std::string, std::string> labels;
    Value extra;
    std::optional<PieceSealed> sealed;
};
// Nodes nest to any depth; they hold no text, so only their ends are compared.
struct PieceNode {
    std::uint8_t id{};
    // A vector may name its element type before that type is complete, which lets a node hold
    // nodes. Each generation of children costs two levels of nesting, one for the list and one for
    // the object.
    std::vector<PieceNode> children;
    Shade shade{};
    std::optional<Value> extra;
};

}  // namespace

// The unnamed namespace is closed before these specialisations and reopened after them, because a
// specialisation must stand in a namespace that encloses its template. The words follow the order
// of the enumerators, red then green.
template <> struct EnumDecl<Shade> {
    static constexpr std::array<std::string_view, 2> wire = {"red", "green"};
};
// The order of `fields` carries meaning beyond the names. It is the order of the array form, so
// `["b"]` is a leaf with id `b`, and it gives the field indexes the listener is called with: 0 for
// `id`, 1 for `flag`. Moving a field changes both the accepted arrays and what the every-other
// listener asks for.
template <> struct RecordDecl<PieceLeaf> {
    static constexpr std::string_view name = "PieceLeaf";
    static constexpr auto fields = std::tuple{
        field::required("id", &PieceLeaf::id),
        field::defaulted("flag", &PieceLeaf::flag),
    };
};
template <> struct RecordDecl<PieceSealed> {
    static constexpr std::string_view name = "PieceSealed";
    // With this set, a key that matches no field is itself a reason to refuse, even if its value
    // is sound. The other records of these tests let such a member pass and merely check that it
    // is well formed.
    static constexpr bool deny_unknown = true;
    static constexpr auto fields = std::tuple{
        field::required("id", &PieceSealed::id).also_key("ident"),
        field::defaulted("port", &PieceSealed::port),
    };
};
// Array form must reach as far as `on`: `["n",null]` is accepted, `["n"]` is refused, and a fourth
// element is one too many. Under the every-other listener `name` at index 0 and `note` at index 2
// are asked for, and `on` at index 1 is not.
template <> struct RecordDecl<PieceInner> {
    static constexpr std::string_view name = "PieceInner";
    static constexpr auto fields = std::tuple{
        field::required("name", &PieceInner::name),
        field::optional("on", &PieceInner::on),
        field::optional_defaulted("note", &PieceInner::note),
    };
};
template <> struct RecordDecl<PieceNode> {
    static constexpr std::string_view name = "PieceNode";
    static constexpr auto fields = std::tuple{
        field::required("id", &PieceNode::id),
        field::defaulted("children", &PieceNode::children),
        field::defaulted("shade", &PieceNode::shade),
        field::optional_defaulted("extra", &PieceNode::extra),
    };
};
// Required fields first, then an optional one that the array form still
// needs, then defaulted ones that it may leave out.
template <> struct RecordDecl<PieceProbe> {
    // Thirteen fields, of which the array form needs the first three: `["t",1,null]` is the
    // shortest that is accepted and fourteen elements are refused. A field added in the middle
    // shifts every array row in probe_cases, so a new defaulted field belongs at the end.
    static constexpr std::string_view name = "PieceProbe";
    static constexpr auto fields = std::tuple{
        field::required("title", &PieceProbe::title).also_key("heading"),
        field::required("count", &PieceProbe::count),
        field::optional("inner", &PieceProbe::inner),
        field::defaulted("level", &PieceProbe::level),
        field::defaulted("tilt", &PieceProbe::tilt),
        field::defaulted("ratio", &PieceProbe::ratio),
        field::defaulted("shade", &PieceProbe::shade),
        field::defaulted("live", &PieceProbe::live),
        field::optional_defaulted("leaves", &PieceProbe::leaves),
        field::defaulted("limits", &PieceProbe::limits),
        field::defaulted("labels", &PieceProbe::labels),
        field::defaulted("extra", &PieceProbe::extra),
        field::optional_defaulted("sealed", &PieceProbe::sealed),
    };
};

namespace {

using detail::KindInfo;
using detail::RecordTable;
using testing::Cut;

// ---------------------------------------------------------------------------
// What a listener is handed, and what a record read whole holds.

using Scalar = std::variant<std::string, bool>;
using FieldValues = std::map<std::size_t, Scalar>;
// The records of each table in the order they ended.
using Records = std::map<const RecordTable*, std::vector<FieldValues>>;

// Which scalar fields a listener wants: all, none, or those at even places,
// so that values not wanted are still checked, and wanted ones still kept.
enum class Wanted : std::uint8_t { All, None, EveryOther };

// Peels off optional wrappers, however many, and looks at what lies inside. Numbers, enumerations,
// untyped values, lists, maps and records give false, since the listener has calls for text and
// booleans alone.
bool holds_scalar(const KindInfo* kind) {
    while (kind->tag == KindInfo::Tag::Optional) kind = &kind->element();
    return kind->tag == KindInfo::Tag::Text || kind->tag == KindInfo::Tag::Bool;
}

// The one rule for what a listener asks for, used both by RecordingListener and by collect. The
// two sides must share it, or the expected values would differ from the handed ones for reasons
// that have nothing to do with the reader. A field that is neither text nor boolean is refused
// first, so Wanted::All still means the scalar fields.
bool is_wanted(Wanted wanted, const RecordTable& table, std::size_t field) {
    if (!holds_scalar(&table.fields[field].kind())) return false;
    switch (wanted) {
        case Wanted::All: return true;
        case Wanted::None: return false;
        case Wanted::EveryOther: return field % 2 == 0;
    }
    return false;
}

// A defaulted field at its initial value may be absent from the text, and
// then nothing is handed on: it is compared as absent either way.
void drop_defaults(const RecordTable& table, FieldValues& values) {
    std::erase_if(values, [&](const auto& entry) {
        // Applied to both sides of the comparison. A leaf written as `{"id":"a","flag":false}` and
        // one written as `{"id":"a"}` both end as just `id`. Required and optional fields are kept
        // even when empty or false, so losing an empty status, for example, still shows as a
        // difference.
        return table.fields[entry.first].presence == Presence::Defaulted &&
               (entry.second == Scalar{std::string()} || entry.second == Scalar{false});
    });
}

// Checks the reader's calls while recording them. wants() notes what was asked for, text() and
// boolean() go through put() into the pending values of their table, and record_end() moves those
// into the finished records. Breaches of that order are gathered as text in `faults_` instead of
// failing at once, so that disagreement() can report them together with the cut that caused them.
class RecordingListener : public PieceListener {
public:
    explicit RecordingListener(Wanted wanted) : wanted_(wanted) {}

    bool wants(const RecordTable& table, std::size_t field) override {
        // The index is checked before it is used, because is_wanted would read past the end of
        // `table.fields`. The false answer keeps the run going so the fault can be reported.
        if (field >= table.fields.size()) {
            faults_ += fmt::format("asked about field {} of {}; ", field, table.name);
            return false;
        }
        bool yes = is_wanted(wanted_, table, field);
        // A grant is remembered by table and field and is not taken back, so it holds for later
        // records of the same table whether or not the reader asks again.
        if (yes) granted_.emplace(&table, field);
        return yes;
    }
    void text(const RecordTable& table, std::size_t field, std::string_view value, bool whole) override {
        // This listener does not override text_kept, so it expects complete texts. The bounded and
        // streamed listeners further down cover the other ways a text can be handed on.
        if (!whole) faults_ += fmt::format("handed a cut text of {} though it asked for all; ", table.name);
        // The value is copied into a string of its own, as the bytes behind the view need not
        // outlive this call.
        put(table, field, std::string(value));
    }
    void boolean(const RecordTable& table, std::size_t field, bool value) override { put(table, field, value); }
    void record_end(const RecordTable& table) override {
        // Taking the node out leaves the table without pending values, so the next record of the
        // same kind starts empty and a field handed again there is no repeat. Pending values are
        // found by table alone, which holds up because the record nested in itself here,
        // PieceNode, has no text or boolean that could mix with those of its parent.
        auto node = pending_.extract(&table);
        FieldValues values = node ? std::move(node.mapped()) : FieldValues{};
        drop_defaults(table, values);
        // A record that handed nothing on is still pushed, as an empty set of values. The number
        // and order of records are compared too, so skipping empty ones would hide a missing or
        // surplus record_end.
        records_[&table].push_back(std::move(values));
    }

    const Records& records() const { return records_; }
    // What a listener must never see, whether the text is accepted or not.
    std::string faults() const {
        // For accepted texts. Every value must have been closed by the end of its record by now,
        // so whatever is still pending was handed on without its record_end.
        std::string out = faults_;
        for (const auto& [table, values] : pending_) {
            if (!values.empty()) out += fmt::format("values of {} that never ended; ", table->name);
        }
        return out;
    }
    // For refused texts. The reader may have stopped in the middle of a record, so values still
    // pending are to be expected and are left out; calls that were wrong in themselves still
    // count.
    std::string faults_while_refused() const { return faults_; }

private:
    void put(const RecordTable& table, std::size_t field, Scalar value) {
        // The bounds test comes before the lookup and before the use of `fields[field].key` below,
        // so a bad index ends in a message and not in a read past the table.
        if (field >= table.fields.size() || !granted_.contains({&table, field})) {
            faults_ += fmt::format("handed field {} of {} unasked; ", field, table.name);
            return;
        }
        // emplace leaves an existing entry alone and says so in `second`, which is how a field
        // handed twice in one record is noticed. The first value stays.
        if (!pending_[&table].emplace(field, std::move(value)).second) {
            faults_ += fmt::format("handed `{}` of {} twice in one record; ", table.fields[field].key, table.name);
        }
    }

    Wanted wanted_;
    std::set<std::pair<const RecordTable*, std::size_t>> granted_;
    std::map<const RecordTable*, FieldValues> pending_;
    Records records_;
    std::string faults_;
};

// The values of `value` (the record written out and parsed again), walked
// with the kinds of the declarations: a record's values after those of the
// records inside it, as the text ends them.
void collect(const KindInfo& kind, const nlohmann::json& value, Wanted wanted, Records& out) {
    // Builds the expected side by walking the declared kinds and the parsed JSON together.
    // Optionals are unwrapped unless null, lists and maps are walked element by element, and a
    // record is pushed after its members have been visited. Kinds that can hold no record end at
    // the default, which makes it harmless to call this for a plain number or string.
    switch (kind.tag) {
        case KindInfo::Tag::Optional:
            if (!value.is_null()) collect(kind.element(), value, wanted, out);
            return;
        case KindInfo::Tag::List:
        case KindInfo::Tag::Map:
            for (const auto& element : value) collect(kind.element(), element, wanted, out);
            return;
        case KindInfo::Tag::Record: break;
        default: return;
    }
    const RecordTable& table = kind.record();
    FieldValues values;
    // Members are visited in the order of the declaration, though the text may have them in
    // another. That does no harm, since the records of each table are kept in a list of their own
    // and, in the types used here, a table is reached through one field of its parent.
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        // The written record is looked up under the field's main key. Input that used a second
        // key, such as `heading` for `title`, has been normalised by the read and write before
        // this point.
        auto member = value.find(std::string(table.fields[i].key));
        if (member == value.end()) continue;
        // A field not wanted is still walked, because it may be a list or record with wanted
        // values inside. Stopping here would drop, for example, all leaves of a probe.
        if (!is_wanted(wanted, table, i)) {
            collect(table.fields[i].kind(), *member, wanted, out);
        } else if (member->is_string()) {
            // A wanted field that is null matches neither branch and leaves no entry. The listener
            // is thus expected to get no call for it, the same as for a field that is absent.
            values.emplace(i, member->get<std::string>());
        } else if (member->is_boolean()) {
            values.emplace(i, member->get<bool>());
        }
    }
    drop_defaults(table, values);
    // Pushed after the loop, so children come before their parent. This matches the order in which
    // closing brackets arrive in the text, and it matters for PieceNode, whose parents and
    // children share one list.
    out[&table].push_back(std::move(values));
}

// What a listener of each kind of wants should be handed for `record`.
template <class T>
std::array<Records, 3> values_of(const T& record) {
    // The record is written out and parsed again, so the walk in collect sees JSON and needs no
    // code per record type. If writing fails, the expectation is recorded as broken and empty sets
    // are returned rather than dereferencing a failed result.
    auto text = write_compact(record);
    EXPECT_TRUE(text);
    std::array<Records, 3> out;
    if (!text) return out;
    auto tree = nlohmann::json::parse(*text);
    // The enumerator's number is the place in the array; check_cases and the fuzz test index it
    // the same way. A new Wanted value needs a larger array here and in both of them.
    for (Wanted w : {Wanted::All, Wanted::None, Wanted::EveryOther}) collect(detail::kind_of<T>(), tree, w, out[static_cast<std::size_t>(w)]);
    return out;
}

// Renders values for failure messages. Text goes through dump with non-ASCII escaped and malformed
// UTF-8 replaced, because the default handler throws on bad bytes, and a fault in the reader could
// hand over just such bytes.
std::string describe(const RecordTable& table, const FieldValues& values) {
    std::string out = "{";
    for (const auto& [field, value] : values) {
        if (out.size() > 1) out += ", ";
        out += std::string(table.fields[field].key) + ": ";
        out += std::holds_alternative<bool>(value) ? (std::get<bool>(value) ? "true" : "false")
                                                   : nlohmann::json(std::get<std::string>(value)).dump(-1, ' ', true,
                                                                                                       nlohmann::json::error_handler_t::replace);
    }
    return out + "}";
}

// The first record that differs, or "" when all agree.
std::string first_difference(const Records& expected, const Records& got) {
    // The tables of both sides are joined first. Looking through the expected ones alone would
    // miss records of a table that should have had none. The set is ordered by address, so which
    // table is reported first may change from run to run.
    std::set<const RecordTable*> tables;
    for (const auto& entry : expected) tables.insert(entry.first);
    for (const auto& entry : got) tables.insert(entry.first);
    // Stands in for a table missing on one side. It is a named object that outlives the loop, so
    // `want` and `have` can be bound to it as plain references.
    static const std::vector<FieldValues> kNone;
    for (const RecordTable* table : tables) {
        auto e = expected.find(table);
        auto g = got.find(table);
        const auto& want = e == expected.end() ? kNone : e->second;
        const auto& have = g == got.end() ? kNone : g->second;
        // Runs to the longer of the two lists. With three expected and two handed on, the third
        // round finds no counterpart and reports `no such record` for the listener, so a lost or
        // extra record is a difference like any other.
        for (std::size_t i = 0; i < std::max(want.size(), have.size()); ++i) {
            if (i < want.size() && i < have.size() && want[i] == have[i]) continue;
            return fmt::format("{} record {} of {}: the record read whole holds {}, the listener was handed {}", table->name, i + 1,
                               want.size(), i < want.size() ? describe(*table, want[i]) : "no such record",
                               i < have.size() ? describe(*table, have[i]) : "no such record");
        }
    }
    return "";
}

// A text as a failure shows it: bytes outside printable ASCII escaped, and
// only its start when it is long.
std::string shown(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < 400; ++i) {
        // Made unsigned before the comparison: where char is signed, a byte such as 0xC3 would be
        // negative, and would be formatted as a negative number instead of as two hexadecimal
        // digits.
        auto c = static_cast<unsigned char>(text[i]);
        out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02X}", c);
    }
    if (text.size() > 400) out += fmt::format("... ({} bytes)", text.size());
    return out;
}

// ---------------------------------------------------------------------------
// The comparison.

struct Case {
    std::string name;
    std::string text;
    // Checked against the whole-text reader before any cut is tried. Without it, a row with a slip
    // in its text could pass because both readers refuse it for some other reason than the one it
    // is named for.
    bool valid;  // what the whole-text reader says, so a row means what its name says
};

// The byte the whole-text reader stopped at, from the line and column its
// message ends with.
std::optional<std::size_t> fault_offset(std::string_view text, const ReadError& error) {
    unsigned line = 0;
    std::size_t column = 0;
    auto at = error.message.rfind(" at line ");
    if (at == std::string::npos || std::sscanf(error.message.c_str() + at, " at line %u column %zu", &line, &column) != 2) return std::nullopt;
    std::size_t start = 0;
    for (unsigned l = 1; l < line; ++l) start = text.find('\n', start) + 1;
    return start + column;
}

// Feeds `text` cut as `cut` to a reader of T; empty when the verdict and the
// values agree with `whole`, else what went wrong.
template <class T>
std::string disagreement(std::string_view text, const std::expected<T, ReadError>& whole, const Records* expected, const Cut& cut,
                         Wanted wanted) {
    // Listener and reader are made afresh for each call, because both gather state from the text
    // they are fed. The listener is made first, as the reader is given a reference to it.
    RecordingListener listener(wanted);
    auto reader = PieceReader::of<T>(listener);
    std::size_t refused_at = cut.feed(text, [&](std::string_view piece) { return reader.feed(piece); });
    // finish() is asked only if every piece was taken. It is needed for the verdict: a text that
    // stops inside a record, or a lone number at the root, can be judged only once the reader
    // knows that nothing follows.
    bool accepted = refused_at == std::string_view::npos && reader.finish();
    std::string refusal = refused_at == std::string_view::npos ? "at its end" : fmt::format("at the piece ending at byte {}", refused_at);
    // From here on the two verdicts agree. That is what allows `whole.error()` to be read in the
    // refused branch and `expected` to be used in the accepted one.
    if (accepted != whole.has_value()) {
        if (whole) return fmt::format("whole-text reader accepts; piecewise reader refuses {}: {}", refusal, reader.error().message);
        return "whole-text reader refuses (" + whole.error().message + "); piecewise reader accepts";
    }
    if (!accepted) {
        if (reader.error().message.empty()) return "refused without a message";
        // Fed a byte at a time, the reader refuses once the text can no
        // longer be a T: within the few bytes of a UTF-8 sequence, or a
        // number's end, of where the whole-text reader stopped.
        auto stopped = fault_offset(text, whole.error());
        // A refusal by finish() counts as one byte past the end, so it compares with refusals
        // during feeding. For a text of 20 bytes it is byte 21.
        std::size_t seen = refused_at == std::string_view::npos ? text.size() + 1 : refused_at;
        // The promptness rule applies to byte-sized pieces, where the end of the refused piece is
        // the very byte that settled it. With larger pieces that end may lie far behind the fault.
        // If the whole reader stopped at byte 10, a refusal at byte 14 is still in time and one at
        // byte 15 is reported.
        if (cut.kind == Cut::Kind::Bytes && stopped && seen > *stopped + 4) {
            return fmt::format("refused only after byte {}; the whole-text reader stopped at byte {}: {}", seen, *stopped, whole.error().message);
        }
        if (!listener.faults_while_refused().empty()) return "listener: " + listener.faults_while_refused();
        return "";
    }
    if (!listener.faults().empty()) return "listener: " + listener.faults();
    return first_difference(*expected, listener.records());
}

// Runs each row through the whole-text reader once and then through the piecewise reader for a
// list of cuts. A row whose verdict is not the one it states ends the function, so later rows of
// that table are not run; a disagreement between the readers is recorded and the next row goes on.
template <class T>
void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto whole = read<T>(c.text);
        ASSERT_EQ(whole.has_value(), c.valid) << c.name << ": the whole-text reader "
                                              << (whole ? std::string("accepts") : "refuses: " + whole.error().message) << "\n  " << shown(c.text);
        std::array<Records, 3> expected;
        if (whole) expected = values_of(*whole);
        // The seed comes from the row's name, so long texts get different random cuts from one row
        // to the next and a row keeps its cuts when others are added. Texts of up to 4096 bytes
        // ignore the seed and are split at every byte.
        auto cuts = testing::cuts_for(c.text.size(), static_cast<std::uint32_t>(std::hash<std::string>{}(c.name)));
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            // The kinds of wants take turns over the cuts instead of multiplying them. For a short
            // text the split at byte n has index n + 2, so a split at byte 4 is run with All and
            // one at byte 5 with None. The whole text is run with All, and a byte a piece with
            // None.
            auto wanted = static_cast<Wanted>(i % 3);
            std::string fault = disagreement<T>(c.text, whole, &expected[static_cast<std::size_t>(wanted)], cuts[i], wanted);
            if (!fault.empty()) {
                ADD_FAILURE() << c.name << ", cut " << cuts[i].describe() << ": " << fault << "\n  " << shown(c.text);
                break;  // one cut is enough to show the fault
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Texts.

using testing::expand_sync_text;
using testing::sync_task;

// Joins ready-made task texts into a reply without checking them, which lets callers pass broken
// tasks. No tasks give an empty list.
std::string sync_reply(const std::vector<std::string>& tasks) {
    std::string out = R"({"syncTasks":[)";
    for (std::size_t i = 0; i < tasks.size(); ++i) out += (i ? "," : "") + tasks[i];
    return out + "]}";
}

// `text` with its first `from` made `to`; a pattern not found fails the test.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // Only the first match is changed, so a pattern that occurs more than once must be written
    // long enough to hit the right place. On a miss the text comes back unchanged: the test is
    // already marked as failed, and a row that expected a refusal will also show up as accepted.
    auto at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no `" << from << "` in " << text;
        return text;
    }
    return text.replace(at, from.size(), to);
}

// Reaches the last task of a long reply, so that the fault lies behind about two megabytes of
// sound text. The message leaves the text out, as it may be that long.
std::string replaced_last(std::string text, std::string_view from, std::string_view to) {
    auto at = text.rfind(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no `" << from << "` in the text";
        return text;
    }
    return text.replace(at, from.size(), to);
}

// A reply of one task whose `from` was made `to`.
std::string task_edit(std::string_view from, std::string_view to) { return sync_reply({replaced(sync_task("healthy"), from, to)}); }

// Puts `depth` openings before `inner` and as many closings after it. With an opening that holds
// two brackets, such as `[{"k":`, one step adds two levels. An empty `close` leaves the text open
// on purpose, and a depth of 0 gives `inner` alone.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string out;
    out.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) out += open;
    out += inner;
    for (std::size_t i = 0; i < depth; ++i) out += close;
    return out;
}

// The decimal digits of `digits` times two to the `power`.
std::string doubled(std::string digits, int power) {
    // Each pass doubles the number digit by digit from the right, as on paper. For 95: 5 gives 10,
    // so 0 is written and 1 carried; 9 gives 18 plus 1, so 9 is written and 1 carried; the 1 goes
    // in front and makes 190. Twice a digit plus a carry is at most 19, so the final carry can be
    // no more than 1.
    for (int p = 0; p < power; ++p) {
        int carry = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            int d = (*it - '0') * 2 + carry;
            *it = static_cast<char>('0' + d % 10);
            carry = d / 10;
        }
        if (carry) digits.insert(digits.begin(), '1');
    }
    return digits;
}

// Halfway between the largest double and the next power of two, 2^1024 -
// 2^970: it rounds to infinity (ties go to the even significand), one less
// rounds to the largest double. Only every digit tells them apart.
const std::string& halfway_past_max() {
    // (2^54 - 1) × 2^970 is 2^1024 - 2^970, a number of 309 digits. It is worked out in decimal
    // because no double can hold it, and once, as it is shared by many rows. The starting number
    // ends in 3 and is no multiple of five, so doubling it cannot yield a last digit of 0;
    // one_less relies on that, since it does not borrow.
    static const std::string digits = doubled("18014398509481983", 970);  // 2^54 - 1, then times 2^970
    return digits;
}
std::string one_less(std::string digits) {
    --digits.back();  // a power of two times an odd number never ends in 0
    return digits;
}

std::vector<Case> sync_valid_cases() {
    const std::string stats_reversed =
        R"({"consecutiveHasMoreCount":2,"consecutiveEmptyResponseCount":0,"cycleDeletesProcessed":0,"cycleUpsertsProcessed":1,)"
        R"("totalDeletesProcessed":0,"totalUpsertsProcessed":7,"recentRunDurationsMs":[],"consecutiveFailureCount":0})";
    // The rows on nesting share one sum. A schedule lies inside the reply, its list and the task,
    // which is 3 levels, so 124 more reach 127, the deepest that is accepted. Unknown members are
    // nested 200 or 300 deep in the same replies and must neither be refused nor use up levels for
    // the schedule that follows. Array-form tasks have 13 places, of which the last, an optional
    // number, must still be present.
    return {
        {"no tasks", R"({"syncTasks":[]})", true},
        {"two tasks", expand_sync_text(R"({"syncTasks":[$TASK,$TASK]})"), true},
        {"blanks between every token", " \t\r\n{ \"syncTasks\" :\n[ " +
                                           replaced(replaced(sync_task("healthy"), R"("status":"healthy",)", "\t\"status\"\r\n:\n\"healthy\" ,\n"),
                                                    R"("checks":[)", R"( "checks" : [ )") +
                                           " \r\n] }\n\t ",
         true},
        {"fields in reverse order",
         R"({"syncTasks":[{"stats":)" + stats_reversed +
             R"(,"schedule":null,"disabled":true,"checks":[{"error":"boom","description":"d","status":"failed","slug":"s"}],)"
             R"("executing":true,"status":"error","capabilityType":"ai_connector","capabilityKey":"key"}]})",
         true},
        {"defaulted type left out", task_edit(R"("capabilityType":"sync",)", ""), true},
        {"type in object form", task_edit(R"("sync")", R"({ "ai_connector" : null })"), true},
        {"type written with escapes", task_edit(R"("sync")", R"("\u0073ync")"), true},
        {"optional members present and null",
         task_edit(R"("executing":false,)", R"("executing":true,"lastHealthyAt":12.5,"erroringSince":null,"collectionId":"c","aiConnectorId":null,"nextRunAt":-0,)"),
         true},
        {"optional members all present",
         task_edit(R"("executing":false,)", R"("lastHealthyAt":1,"erroringSince":2e3,"collectionId":"","aiConnectorId":"a","nextRunAt":0.5,"executing":false,)"),
         true},
        {"checks empty and many", sync_reply({replaced(sync_task("a"), "[" + std::string(testing::kSyncCheck) + "]", "[]"),
                                              replaced(sync_task("b"), std::string(testing::kSyncCheck),
                                                       expand_sync_text(R"($CHECK,{"slug":"x","status":"","description":"","error":"e"},$CHECK)"))}),
         true},
        {"unknown members of every shape",
         R"({"a":null,"b":true,"c":false,"d":-0,"e":1.5e-3,"f":"s\"\\\/\b\f\n\r\t\u00e9","g":[],"h":{},"i":[[{}],{"":[]}],"":0,)"
         R"("syncTasks":[)" +
             replaced(replaced(sync_task("healthy"), R"("stats":{)", R"("stats":{"unknownStat":[1,{"x":null}],)"),
                      R"("slug":"auth",)", R"("slug":"auth","more":{"deep":[true]},)") +
             R"(],"z":{"k":"v","k":"v"},"zz":[18446744073709551616,-18446744073709551617,1e308,123456789012345678901234567890]})",
         true},
        {"unknown key repeated", R"({"x":1,"syncTasks":[],"x":2})", true},
        {"unknown member nested 300 deep", R"({"x":)" + nested(300, "[", "", "]") + R"(,"syncTasks":[],"y":)" + nested(300, R"({"a":)", "1", "}") + "}",
         true},
        {"unknown member in a task nested 300 deep", task_edit(R"("executing")", R"("deep":)" + nested(300, "[{\"k\":", "null", "}]") + R"(,"executing")"),
         true},
        {"unknown keys written with escapes", R"({"\u0078":1,"\ud83d\ude00":2,"\"":3,"syncTasks":[]})", true},
        {"known keys written with escapes",
         R"({"\u0073yncTasks":[)" +
             replaced(replaced(sync_task("healthy"), R"("status":"healthy")", R"("st\u0061tus":"h\u0065althy")"), R"("disabled")",
                      R"("\u0064\u0069\u0073\u0061\u0062\u006C\u0065\u0064")") +
             "]}",
         true},
        {"schedule of every shape",
         sync_reply({replaced(sync_task("a"), R"("schedule":{"type":"interval","minutes":15})", R"("schedule":null)"),
                     replaced(sync_task("b"), R"("schedule":{"type":"interval","minutes":15})", R"("schedule":"every 15m")"),
                     replaced(sync_task("c"), R"("schedule":{"type":"interval","minutes":15})", R"("schedule":[1,-0,true,{"a":{"a":1,"a":2}}])"),
                     replaced(sync_task("d"), R"("schedule":{"type":"interval","minutes":15})", R"("schedule":18446744073709551615)")}),
         true},
        {"schedule nested to the limit", task_edit(R"({"type":"interval","minutes":15})", nested(124, "[", "", "]")), true},
        {"schedule nested to the limit after a deep unknown member",
         task_edit(R"("schedule":{"type":"interval","minutes":15})", R"("deep":)" + nested(200, "[", "", "]") + R"(,"schedule":)" + nested(124, "[", "", "]")),
         true},
        {"schedule objects nested to the limit", task_edit(R"({"type":"interval","minutes":15})", nested(124, R"({"a":)", "0", "}")), true},
        {"reply in array form", expand_sync_text("[[$TASK]]"), true},
        {"tasks in array form",
         expand_sync_text(R"({"syncTasks":[["k","sync","healthy",false,[$CHECK],null,null,null,null,false,null,$STATS,null],)"
                          R"([ "k2" , {"sync":null} , "error" , true , [["s","ok","d",null],["t","bad","e","why"]] , 1 , 2 , "c" , "a" , true , [] , )"
                          R"([1,null,null,null,null,0,null,null,[],null,0,0,0,0,0,0] , 3 ]]})"),
         true},
        {"strings with every escape",
         task_edit(R"("capabilityKey":"k")", R"("capabilityKey":"\"\\\/\b\f\n\r\t\u0000\u001f\u007F\u00e9\u20AC\uFFFF\ud83d\ude00\uDBFF\uDFFF\uD800\uDC00")"), true},
        {"strings of multi-byte UTF-8",
         task_edit(R"("status":"healthy")", "\"status\":\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\x7F\""),
         true},
        {"keys one byte either side of the longest field name",
         task_edit(R"("consecutiveHasMoreCount":2})", R"("consecutiveHasMoreCount":2,"consecutiveEmptyResponseCountX":5,"consecutiveEmptyResponseCoun":6,)"
                                                     "\"consecutiveEmptyResponseCoun\xC3\xA9\":7,\"consecutiveEmptyResponseCoun\\u00e9\":8}"),
         true},
        {"keys of multi-byte UTF-8", "{\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\":1,\"syncTasks\":[]}", true},
        {"numbers at their limits",
         task_edit(R"("consecutiveFailureCount":0,"recentRunDurationsMs":[12,3.5,1e2],"totalUpsertsProcessed":7)",
                   R"("consecutiveFailureCount":18446744073709551615,"recentRunDurationsMs":[-0,-0.0,0e99999999999,1e-400,-1e-400,4.9e-324,)"
                   R"(1.7976931348623157e308,-1.7976931348623157e308,18446744073709551616,-9223372036854775809,1E+2,1e-0,0.000],)"
                   R"("totalUpsertsProcessed":-0)"),
         true},
        {"durations of 299 to 309 digits",
         task_edit(R"([12,3.5,1e2])", "[1," + std::string(299, '9') + "," + std::string(300, '9') + ".5,-1" + std::string(308, '0') + "," +
                                          "17976931348623157" + std::string(292, '0') + ",2]"),
         true},
    };
}

std::vector<Case> sync_invalid_cases() {
    // Every row is expected to be refused, grouped by reason: not one whole value, malformed JSON,
    // a missing field, a repeated field, a wrong type, a bad enumeration word, or too much
    // nesting. Most rows differ from a valid task in one place, so that nothing else can explain
    // the refusal. A repeated field is refused even if it is defaulted, null, or spelled with an
    // escape. For the long duration, 17 digits and 292 zeros make 309 digits, just beyond the
    // largest double.
    std::vector<Case> cases{
        // Not one whole reply.
        {"empty text", "", false},
        {"blanks only", " \r\n\t", false},
        {"null", "null", false},
        {"a string", R"("syncTasks")", false},
        {"a number", "0", false},
        {"an empty array", "[]", false},
        {"an empty object", "{}", false},
        {"text after the value", R"({"syncTasks":[]} x)", false},
        {"a second value", R"({"syncTasks":[]}{})", false},
        {"a closing bracket after the value", R"({"syncTasks":[]}])", false},
        {"a NUL byte after the value", std::string(R"({"syncTasks":[]})") + '\0', false},
        {"a form feed after the value", "{\"syncTasks\":[]}\f", false},
        {"a byte order mark first", "\xEF\xBB\xBF{\"syncTasks\":[]}", false},
        {"unfinished at every depth 1", R"({"syncTasks":[])", false},
        {"unfinished at every depth 2", R"({"syncTasks":[)", false},
        {"unfinished at every depth 3", R"({"syncTasks":)", false},
        {"unfinished at every depth 4", R"({"syncTasks")", false},
        {"unfinished at every depth 5", R"({"syncTa)", false},
        {"unfinished at every depth 6", "{", false},
        {"unfinished task", expand_sync_text(R"({"syncTasks":[$TASK)"), false},
        {"ends inside a number", R"({"syncTasks":[],"x":12)", false},
        {"ends after a minus", R"({"syncTasks":[],"x":-)", false},
        {"ends after an exponent mark", R"({"syncTasks":[],"x":1e)", false},
        {"ends inside a literal", R"({"syncTasks":[],"x":tr)", false},
        {"ends after a literal", R"({"syncTasks":[],"x":true)", false},
        {"ends inside an escape", R"({"syncTasks":[],"x":"\u00)", false},
        {"blank inside a literal", R"({"syncTasks":[],"x":tr ue})", false},
        {"blank inside a number", R"({"syncTasks":[],"x":1 2})", false},
        {"blank after a minus", R"({"syncTasks":[],"x":- 1})", false},
        {"number then a string", R"({"syncTasks":[],"x":[1"a"]})", false},
        {"number then a key", R"({"x":1"syncTasks":[]})", false},
        {"task cut short", sync_task("healthy").substr(0, 200), false},
        // Malformed JSON.
        {"trailing comma in the reply", R"({"syncTasks":[],})", false},
        {"trailing comma in the list", expand_sync_text(R"({"syncTasks":[$TASK,]})"), false},
        {"trailing comma in a task", task_edit(R"("consecutiveHasMoreCount":2})", R"("consecutiveHasMoreCount":2,})"), false},
        {"missing comma between tasks", expand_sync_text(R"({"syncTasks":[$TASK $TASK]})"), false},
        {"missing comma between members", task_edit(R"("executing":false,)", R"("executing":false )"), false},
        {"missing colon", R"({"syncTasks" []})", false},
        {"double colon", R"({"syncTasks"::[]})", false},
        {"comma for colon", R"({"syncTasks",[]})", false},
        {"unquoted key", R"({syncTasks:[]})", false},
        {"single quotes", R"({'syncTasks':[]})", false},
        {"number as key", R"({1:[],"syncTasks":[]})", false},
        {"mismatched brackets", R"({"syncTasks":[}])", false},
        {"leading comma", R"({,"syncTasks":[]})", false},
        {"two commas", R"({"x":1,,"syncTasks":[]})", false},
        {"comment", "{\"syncTasks\":[] // none\n}", false},
        {"misspelled literal", task_edit("\"executing\":false", "\"executing\":fals"), false},
        {"capitalised literal", task_edit("\"executing\":false", "\"executing\":False"), false},
        {"literal run on", task_edit("\"executing\":false", "\"executing\":falsey"), false},
        {"null misspelled in an optional", task_edit(R"("error":null)", R"("error":nul)"), false},
        {"unfinished string at the end", R"({"syncTasks":[],"x":"abc)", false},
        {"control character in a string", task_edit(R"("status":"healthy")", "\"status\":\"heal\nthy\""), false},
        {"tab in a string", task_edit(R"("status":"healthy")", "\"status\":\"heal\tthy\""), false},
        {"control character in a key", "{\"sync\x01Tasks\":[]}", false},
        {"malformed unknown array", R"({"x":[1,],"syncTasks":[]})", false},
        {"malformed unknown object", R"({"x":{"a"},"syncTasks":[]})", false},
        {"malformed unknown literal", R"({"x":tru,"syncTasks":[]})", false},
        {"unknown member left open", R"({"syncTasks":[],"x":[[{"a":[]})", false},
        {"unknown member unfinished at the end", R"({"syncTasks":[],"x":{"y":)", false},
        {"malformed schedule", task_edit(R"("minutes":15})", R"("minutes":15,})"), false},
        {"malformed schedule literal", task_edit(R"("minutes":15)", R"("minutes":nulL)"), false},
        // A required field missing anywhere.
        {"syncTasks missing", R"({"tasks":[]})", false},
        {"task is empty", R"({"syncTasks":[{}]})", false},
        {"capabilityKey missing", task_edit(R"("capabilityKey":"k",)", ""), false},
        {"status missing", task_edit(R"("status":"healthy",)", ""), false},
        {"executing missing", task_edit(R"("executing":false,)", ""), false},
        {"checks missing", task_edit(R"("checks":[)" + std::string(testing::kSyncCheck) + "],", ""), false},
        {"disabled missing", task_edit(R"("disabled":false,)", ""), false},
        {"schedule missing", task_edit(R"("schedule":{"type":"interval","minutes":15},)", ""), false},
        {"stats missing", task_edit(R"(,"stats":)" + std::string(testing::kSyncStats), ""), false},
        {"stats count missing", task_edit(R"("consecutiveFailureCount":0,)", ""), false},
        {"stats durations missing", task_edit(R"("recentRunDurationsMs":[12,3.5,1e2],)", ""), false},
        {"last stats field missing", task_edit(R"(,"consecutiveHasMoreCount":2)", ""), false},
        {"check slug missing", task_edit(R"("slug":"auth",)", ""), false},
        {"check description missing", task_edit(R"("description":"Signed in",)", ""), false},
        {"second task incomplete", sync_reply({sync_task("healthy"), replaced(sync_task("healthy"), R"("executing":false,)", "")}), false},
        {"task array form too short", expand_sync_text(R"({"syncTasks":[["k","sync","healthy",false,[$CHECK],null,null,null,null,false,null,$STATS]]})"), false},
        {"task array form too long",
         expand_sync_text(R"({"syncTasks":[["k","sync","healthy",false,[$CHECK],null,null,null,null,false,null,$STATS,null,null]]})"), false},
        {"check array form too short", task_edit(std::string(testing::kSyncCheck), R"(["s","ok","d"])"), false},
        {"stats array form empty", task_edit(std::string(testing::kSyncStats), "[]"), false},
        {"reply array form too long", R"([[],[]])", false},
        // A field repeated.
        {"syncTasks repeated", R"({"syncTasks":[],"syncTasks":[]})", false},
        {"status repeated", task_edit(R"("executing":false,)", R"("executing":false,"status":"error",)"), false},
        {"status repeated under an escaped key", task_edit(R"("executing":false,)", R"("executing":false,"st\u0061tus":"error",)"), false},
        {"defaulted type repeated", task_edit(R"("executing":false,)", R"("executing":false,"capabilityType":"sync",)"), false},
        {"longest field name repeated with an escape",
         task_edit(R"("consecutiveHasMoreCount":2})", R"("consecutiveHasMoreCount":2,"consecutiveEmptyResponseCoun\u0074":0})"), false},
        {"stats field repeated", task_edit(R"("totalUpsertsProcessed":7,)", R"("totalUpsertsProcessed":7,"totalUpsertsProcessed":7,)"), false},
        {"optional stats field repeated null", task_edit(R"("lastSucceededAt":null,)", R"("lastSucceededAt":null,"lastSucceededAt":null,)"), false},
        {"check slug repeated", task_edit(R"("slug":"auth",)", R"("slug":"auth","slug":"auth",)"), false},
        // A field of the wrong type anywhere.
        {"syncTasks an object", R"({"syncTasks":{}})", false},
        {"syncTasks null", R"({"syncTasks":null})", false},
        {"task a string", R"({"syncTasks":["task"]})", false},
        {"task null", R"({"syncTasks":[null]})", false},
        {"capabilityKey a number", task_edit(R"("capabilityKey":"k")", R"("capabilityKey":1)"), false},
        {"status null", task_edit(R"("status":"healthy")", R"("status":null)"), false},
        {"status a list", task_edit(R"("status":"healthy")", R"("status":["healthy"])"), false},
        {"executing a number", task_edit(R"("executing":false)", R"("executing":0)"), false},
        {"executing a string", task_edit(R"("executing":false)", R"("executing":"false")"), false},
        {"disabled null", task_edit(R"("disabled":false)", R"("disabled":null)"), false},
        {"checks an object", task_edit(R"("checks":[)" + std::string(testing::kSyncCheck) + "]", R"("checks":{})"), false},
        {"check a number", task_edit(std::string(testing::kSyncCheck), "7"), false},
        {"check error a number", task_edit(R"("error":null)", R"("error":5)"), false},
        {"stats null", task_edit(std::string(testing::kSyncStats), "null"), false},
        {"count negative", task_edit(R"("consecutiveFailureCount":0)", R"("consecutiveFailureCount":-1)"), false},
        {"count a fraction", task_edit(R"("consecutiveFailureCount":0)", R"("consecutiveFailureCount":1.5)"), false},
        {"count with an exponent", task_edit(R"("consecutiveFailureCount":0)", R"("consecutiveFailureCount":1e2)"), false},
        {"count minus zero point zero", task_edit(R"("consecutiveFailureCount":0)", R"("consecutiveFailureCount":-0.0)"), false},
        {"count a string", task_edit(R"("consecutiveFailureCount":0)", R"("consecutiveFailureCount":"0")"), false},
        {"count past u64", task_edit(R"("consecutiveFailureCount":0)", R"("consecutiveFailureCount":18446744073709551616)"), false},
        {"count far past u64", task_edit(R"("consecutiveFailureCount":0)", R"("consecutiveFailureCount":99999999999999999999999)"), false},
        {"duration a string", task_edit(R"([12,3.5,1e2])", R"([12,"3.5"])"), false},
        {"duration null", task_edit(R"([12,3.5,1e2])", R"([null])"), false},
        {"durations an object", task_edit(R"([12,3.5,1e2])", R"({})"), false},
        // Malformed numbers among floats, which the reader checks by itself.
        {"duration with a leading zero", task_edit(R"([12,3.5,1e2])", R"([1,01,2])"), false},
        {"duration ending at its point", task_edit(R"([12,3.5,1e2])", R"([1,1.,2])"), false},
        {"duration a minus alone", task_edit(R"([12,3.5,1e2])", R"([1,-,2])"), false},
        {"duration starting at its point", task_edit(R"([12,3.5,1e2])", R"([1,.5,2])"), false},
        {"duration with a plus", task_edit(R"([12,3.5,1e2])", R"([1,+1,2])"), false},
        {"duration ending at its exponent mark", task_edit(R"([12,3.5,1e2])", R"([1,1e,2])"), false},
        {"duration with two points", task_edit(R"([12,3.5,1e2])", R"([1,1.5.3,2])"), false},
        {"duration past the largest", task_edit(R"([12,3.5,1e2])", R"([1,-1e400,2])"), false},
        {"duration of 309 digits past the largest", task_edit(R"([12,3.5,1e2])", "[1,17976931348623159" + std::string(292, '0') + ",2]"), false},
        {"duration of 310 digits", task_edit(R"([12,3.5,1e2])", "[1,1" + std::string(309, '0') + ".5,2]"), false},
        {"time a string", task_edit(R"("lastExecutionStartedAt":1.5)", R"("lastExecutionStartedAt":"1.5")"), false},
        {"time a boolean", task_edit(R"("lastExecutionStartedAt":1.5)", R"("lastExecutionStartedAt":true)"), false},
        {"next run a string", task_edit(R"("disabled":false,)", R"("disabled":false,"nextRunAt":"soon",)"), false},
        // The type's words.
        {"unknown type word", task_edit(R"("sync")", R"("other")"), false},
        {"type word in capitals", task_edit(R"("sync")", R"("Sync")"), false},
        {"type word with a blank", task_edit(R"("sync")", R"("sync ")"), false},
        {"type null", task_edit(R"("sync")", "null"), false},
        {"type a number", task_edit(R"("sync")", "1"), false},
        {"type a list", task_edit(R"("sync")", R"(["sync"])"), false},
        {"type object of unknown word", task_edit(R"("sync")", R"({"other":null})"), false},
        {"type object not null", task_edit(R"("sync")", R"({"sync":1})"), false},
        {"type object of an object", task_edit(R"("sync")", R"({"sync":{}})"), false},
        {"type object of two words", task_edit(R"("sync")", R"({"sync":null,"ai_connector":null})"), false},
        {"type object empty", task_edit(R"("sync")", "{}"), false},
        {"type object trailing comma", task_edit(R"("sync")", R"({"sync":null,})"), false},
        {"type object misspelled null", task_edit(R"("sync")", R"({"sync":nul})"), false},
        {"type object unfinished", R"({"syncTasks":[{"capabilityType":{"sync":null)", false},
        // Nesting past the limit in the untyped schedule.
        {"schedule nested past the limit", task_edit(R"({"type":"interval","minutes":15})", nested(125, "[", "", "]")), false},
        {"schedule nested past the limit after a deep unknown member",
         task_edit(R"("schedule":{"type":"interval","minutes":15})", R"("deep":)" + nested(200, "[", "", "]") + R"(,"schedule":)" + nested(125, "[", "", "]")),
         false},
        {"schedule objects nested past the limit", task_edit(R"({"type":"interval","minutes":15})", nested(125, R"({"a":)", "0", "}")), false},
        {"schedule nested past the limit in array form", expand_sync_text("[[[\"k\",\"sync\",\"healthy\",false,[],null,null,null,null,false," +
                                                                            nested(125, "[", "", "]") + ",$STATS,null]]]"),
         false},
    };
    return cases;
}

// Escapes and UTF-8, in values, keys, unknown members and the schedule.
std::vector<Case> sync_string_cases() {
    std::vector<Case> cases;
    struct Piece {
        std::string name;
        // Text as it stands between the quotes, so backslashes in the raw literals below are JSON
        // escapes for the reader to undo, while the `\x` forms in ordinary literals are single raw
        // bytes.
        std::string inside;  // between the quotes
        bool valid;
    };
    // Valid and invalid neighbours stand side by side: `\xF4\x8F\xBF\xBF` is the last code point
    // and `\xF4\x90\x80\x80` one past it. Sequences cut short are followed by the closing quote,
    // so the reader must notice that the quote is no continuation byte. A leading surrogate must
    // be followed by an escaped trailing one, and other text, another escape or the end of the
    // string is a fault.
    const std::vector<Piece> pieces{
        {"no escape", "plain", true},
        {"surrogate pair", R"(\ud83d\ude00)", true},
        {"surrogate pair in capitals", R"(\uD83D\uDE00)", true},
        {"highest pair", R"(\uDBFF\uDFFF)", true},
        {"escaped NUL", R"(\u0000)", true},
        {"escaped quote at the end", R"(a\")", true},
        {"escaped backslash at the end", R"(a\\)", true},
        {"lone leading surrogate at the end", R"(\ud800)", false},
        {"lone leading surrogate then text", R"(\ud800abc)", false},
        {"lone leading surrogate then an escape", R"(\ud800\n)", false},
        {"leading surrogate then a letter", R"(\ud800\u0041)", false},
        {"two leading surrogates", R"(\ud800\ud800)", false},
        {"leading surrogate then a bad unicode escape", R"(\ud83d\u12G4)", false},
        {"leading surrogate then another escape", R"(\ud83d\x)", false},
        {"lone trailing surrogate", R"(\udc00)", false},
        {"trailing then leading surrogate", R"(\ude00\ud83d)", false},
        {"short unicode escape", R"(\u12)", false},
        {"unicode escape with a bad digit", R"(\u12G4)", false},
        {"unicode escape in capitals", R"(\U0041)", false},
        {"escape of x", R"(\x41)", false},
        {"escape of a quote-like letter", R"(\')", false},
        {"escape of a digit", R"(\0)", false},
        {"escape of a blank", R"(\ )", false},
        {"two-byte UTF-8", "\xC3\xA9", true},
        {"three-byte UTF-8", "\xE2\x82\xAC", true},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", true},
        {"last code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong two bytes", "\xC0\x80", false},
        {"overlong two bytes C1", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x80\x80", false},
        {"overlong three bytes at the edge", "\xE0\x9F\xBF", false},
        {"overlong four bytes", "\xF0\x80\x80\x80", false},
        {"overlong four bytes at the edge", "\xF0\x8F\xBF\xBF", false},
        {"surrogate in UTF-8", "\xED\xA0\x80", false},
        {"last surrogate in UTF-8", "\xED\xBF\xBF", false},
        {"past the last code point", "\xF4\x90\x80\x80", false},
        {"lone continuation byte", "\x80", false},
        {"lone last continuation byte", "\xBF", false},
        {"two-byte sequence cut short", "\xC3", false},
        {"three-byte sequence cut short", "\xE2\x82", false},
        {"four-byte sequence cut short", "\xF0\x9F\x98", false},
        {"bad second byte", "\xC3(", false},
        {"bad third byte", "\xE2\x82(", false},
        {"bad fourth byte", "\xF0\x9F\x98(", false},
        {"first byte after the last valid one", "\xF5\x80\x80\x80", false},
        {"DEL", "\x7F", true},
    };
    // Each piece inside a wanted value, a key of the record, an unknown
    // member, a key of an unknown member, and the schedule.
    for (const Piece& p : pieces) {
        cases.push_back({p.name + ", in the status", task_edit(R"("status":"healthy")", "\"status\":\"" + p.inside + "\""), p.valid});
        // The piece becomes a key no field has, which is allowed in the reply. Its verdict
        // therefore rests on the string alone, as it does in the unknown member and its key below.
        cases.push_back({p.name + ", in a key", "{\"" + p.inside + "\":1,\"syncTasks\":[]}", p.valid});
        cases.push_back({p.name + ", in an unknown member", "{\"syncTasks\":[],\"x\":[\"" + p.inside + "\"]}", p.valid});
        cases.push_back({p.name + ", in a key of an unknown member", "{\"x\":{\"" + p.inside + "\":0},\"syncTasks\":[]}", p.valid});
        cases.push_back({p.name + ", in the schedule", task_edit(R"("interval")", "\"" + p.inside + "\""), p.valid});
        // Refused whatever the piece: those that are sound strings are still not one of the type's
        // words.
        cases.push_back({p.name + ", in the type word", task_edit(R"("sync")", "\"" + p.inside + "\""), false});
        // The key starts like a field already read and then goes on. It must be taken neither for
        // a second `syncTasks`, which would be refused as a repeat, nor be accepted when the rest
        // of it is malformed.
        cases.push_back({p.name + ", after a field's name in a key", "{\"syncTasks\":[],\"syncTasks" + p.inside + "\":1}", p.valid});
    }
    // Every byte alone in a string, and between tokens.
    for (int b = 0; b < 256; ++b) {
        std::string byte(1, static_cast<char>(b));
        // A raw byte may stand alone in a string if it is ASCII and no control character. A quote
        // ends the string early and leaves a stray one behind, a backslash swallows the closing
        // quote, and bytes from 0x80 up are not UTF-8 by themselves. 0x7F is allowed.
        bool in_string = b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
        cases.push_back({fmt::format("byte {:02X} in a string", b), "{\"syncTasks\":[],\"x\":\"" + byte + "\"}", in_string});
        // JSON knows four blanks. Others that C counts as white space, such as the form feed 0x0C
        // or the vertical tab 0x0B, are refused between tokens.
        bool blank = b == ' ' || b == '\t' || b == '\n' || b == '\r';
        cases.push_back({fmt::format("byte {:02X} between tokens", b), "{\"syncTasks\":[]," + byte + "\"x\":0}", blank});
    }
    // Every character after a backslash.
    for (int c = 0x20; c < 0x7F; ++c) {
        bool valid = std::string_view("\"\\/bfnrt").find(static_cast<char>(c)) != std::string_view::npos;
        // `u` needs four digits after it, so it is written as a whole escape and is valid that
        // way; the other characters stand alone behind the backslash. The escape is placed in an
        // unknown key, where its decoded value cannot matter.
        std::string escape = c == 'u' ? "\\u0041" : "\\" + std::string(1, static_cast<char>(c));
        cases.push_back({fmt::format("escape of {:c}", c), "{\"syncTasks\":[],\"" + escape + "\":0}", valid || c == 'u'});
    }
    // Keys that match a field only once their escapes are undone.
    cases.push_back({"every letter of a key escaped", R"({"\u0073\u0079\u006e\u0063\u0054\u0061\u0073\u006b\u0073":[]})", true});
    // This row and the two after it hold well-formed keys that come close to `syncTasks` without
    // being it. They are refused because the required field is then missing. The escaped NUL makes
    // sure that names are compared over their whole length and not up to the first zero byte.
    cases.push_back({"a key one escape short of a field", R"({"\u0073yncTask":[]})", false});
    cases.push_back({"a key one letter past a field", R"({"syncTasks\u0073":[]})", false});
    cases.push_back({"a key with an escaped NUL after a field's name", R"({"syncTasks\u0000":[]})", false});
    return cases;
}

std::vector<Case> probe_cases() {
    // Numbers around this one decide between the largest double and infinity by digits far beyond
    // the seventeenth, so a reader that rounds after a fixed number of digits gives the wrong
    // verdict on one side of it.
    const std::string halfway = halfway_past_max();
    const std::string below = one_less(halfway);
    // Supplies the two required fields, so a row is about the member it names. The closing brace
    // is added here too, which is why the members passed in must not bring their own.
    auto with = [](std::string members) { return R"({"title":"t","count":1,)" + members + "}"; };
    // The rows on long numbers move the point and the exponent against each other. A 1 with 400
    // zeros and `e-92` is 1e308 and fits, and `e-91` makes 1e309, which does not. After `0.` and
    // 400 zeros the 1 stands at 1e-401, so `e709` gives 1e308 again. Neither the exponent nor the
    // count of digits is enough to judge by. For the untyped member the probe takes one level, so
    // 126 more are the most allowed.
    return {
        {"smallest", R"({"title":"t","count":1})", true},
        {"second key", R"({"heading":"t","count":1})", true},
        {"both keys", R"({"title":"t","heading":"u","count":1})", false},
        {"second key twice", R"({"heading":"t","count":1,"heading":"t"})", false},
        {"title missing", R"({"count":1})", false},
        {"every field",
         with(R"("inner":{"name":"n","on":false,"note":"x"},"level":255,"tilt":-128,"ratio":-2.5,"shade":"green","live":true,)"
              R"("leaves":[null,{"id":"a","flag":true},["b"],["c",false]],"limits":{"a":0,"b":255},"labels":{"k":"v","":""},)"
              R"("extra":{"x":[1,"y",null]},"sealed":{"id":"s","port":65535})"),
         true},
        {"every field null that may be", with(R"("inner":null,"leaves":null,"extra":null,"sealed":null)"), true},
        {"inner optionals null", with(R"("inner":{"name":"n","on":null,"note":null})"), true},
        {"inner name missing", with(R"("inner":{"on":true})"), false},
        {"inner on a string", with(R"("inner":{"name":"n","on":"true"})"), false},
        {"inner in array form", with(R"("inner":["n",true,"x"])"), true},
        {"inner in array form without its defaulted note", with(R"("inner":["n",null])"), true},
        {"inner in array form without its optional", with(R"("inner":["n"])"), false},
        {"inner in array form too long", with(R"("inner":["n",true,"x",1])"), false},
        {"leaf in array form empty", with(R"("leaves":[[],{"id":"a"}])"), false},
        {"leaf flag a number", with(R"("leaves":[{"id":"a","flag":1}])"), false},
        {"leaf missing its id", with(R"("leaves":[{"flag":true}])"), false},
        {"leaves not a list", with(R"("leaves":{"id":"a"})"), false},
        // Maps.
        {"map key repeated", with(R"("limits":{"a":1,"a":2},"labels":{"k":"x","k":"y"})"), true},
        {"map keys with escapes", with(R"("labels":{"\u006b":"\u0076","\ud83d\ude00":"\n"})"), true},
        {"map value past u8", with(R"("limits":{"a":256})"), false},
        {"map value negative", with(R"("limits":{"a":-1})"), false},
        {"map value null", with(R"("limits":{"a":null})"), false},
        {"map value a fraction", with(R"("limits":{"a":1.0})"), false},
        {"map a list", with(R"("limits":[])"), false},
        {"map of texts holding a number", with(R"("labels":{"k":1})"), false},
        {"map key with a lone surrogate", with(R"("labels":{"\udc00":"v"})"), false},
        {"map trailing comma", with(R"("labels":{"k":"v",})"), false},
        // The enumeration in both forms.
        {"enum in object form", with(R"("shade":{"red":null})"), true},
        {"enum in object form with blanks", with(R"("shade": { "green" : null } )"), true},
        {"enum word with an escape", with(R"("shade":"gr\u0065en")"), true},
        {"enum object key with an escape", with(R"("shade":{"r\u0065d":null})"), true},
        {"enum unknown word", with(R"("shade":"blue")"), false},
        {"enum word one letter long", with(R"("shade":"reds")"), false},
        {"enum word one letter short", with(R"("shade":"gree")"), false},
        {"enum word empty", with(R"("shade":"")"), false},
        {"enum word with a long tail", with("\"shade\":\"red" + std::string(1000, 'x') + "\""), false},
        {"enum object word with a long tail", with("\"shade\":{\"red" + std::string(1000, 'x') + "\":null}"), false},
        {"enum unknown object word", with(R"("shade":{"blue":null})"), false},
        {"enum object of two words", with(R"("shade":{"red":null,"green":null})"), false},
        {"enum object holding a value", with(R"("shade":{"red":0})"), false},
        {"enum object holding false", with(R"("shade":{"red":false})"), false},
        {"enum object empty", with(R"("shade":{})"), false},
        {"enum object key not a string", with(R"("shade":{red:null})"), false},
        {"enum object missing colon", with(R"("shade":{"red" null})"), false},
        {"enum null", with(R"("shade":null)"), false},
        {"enum in a list", with(R"("shade":["red"])"), false},
        // A record that refuses unknown keys.
        {"sealed known keys only", with(R"("sealed":{"port":1,"id":"s"})"), true},
        {"sealed unknown key", with(R"("sealed":{"id":"s","x":1})"), false},
        {"sealed unknown key first", with(R"("sealed":{"x":1,"id":"s"})"), false},
        {"sealed second key", with(R"("sealed":{"ident":"s"})"), true},
        {"sealed both keys", with(R"("sealed":{"ident":"s","id":"t"})"), false},
        {"sealed unknown key with an escape", with(R"("sealed":{"id":"s","\u0078":1})"), false},
        {"sealed key with an escape that matches", with(R"("sealed":{"\u0069d":"s"})"), true},
        {"sealed in array form", with(R"("sealed":["s"])"), true},
        {"sealed in array form too long", with(R"("sealed":["s",1,2])"), false},
        {"sealed port at its limit", with(R"("sealed":{"id":"s","port":65535})"), true},
        {"sealed port past its limit", with(R"("sealed":{"id":"s","port":65536})"), false},
        // The record in array form.
        {"array form", R"(["t",1,null])", true},
        {"array form in full", R"(["t",-1,{"name":"n"},1,-1,0.5,"red",true,[],{},{},[1],["s",2]])", true},
        {"array form without the optional", R"(["t",1])", false},
        {"array form too long", R"(["t",1,null,0,0,0,"red",false,null,{},{},null,null,0])", false},
        {"array form empty", "[]", false},
        {"array form with the value nested to the limit", R"(["t",1,null,0,0,0,"red",false,null,{},{},)" + nested(126, "[", "", "]") + "]", true},
        {"array form with the value nested past the limit", R"(["t",1,null,0,0,0,"red",false,null,{},{},)" + nested(127, "[", "", "]") + "]", false},
        // Integers.
        {"i64 at its least", R"({"title":"t","count":-9223372036854775808})", true},
        {"i64 at its most", R"({"title":"t","count":9223372036854775807})", true},
        {"i64 one below its least", R"({"title":"t","count":-9223372036854775809})", false},
        {"i64 one past its most", R"({"title":"t","count":9223372036854775808})", false},
        {"i64 at u64's most", R"({"title":"t","count":18446744073709551615})", false},
        {"i64 far below its least", R"({"title":"t","count":-99999999999999999999999})", false},
        {"i64 minus zero", R"({"title":"t","count":-0})", true},
        {"i64 with an exponent", R"({"title":"t","count":1e0})", false},
        {"i64 with a fraction", R"({"title":"t","count":1.0})", false},
        {"i64 leading zero", R"({"title":"t","count":01})", false},
        {"i64 plus sign", R"({"title":"t","count":+1})", false},
        {"i64 lone minus", R"({"title":"t","count":-})", false},
        {"i64 double minus", R"({"title":"t","count":--1})", false},
        {"i64 then a minus", R"({"title":"t","count":1-})", false},
        {"u8 at its most", with(R"("level":255)"), true},
        {"u8 past its most", with(R"("level":256)"), false},
        {"u8 far past its most", with(R"("level":18446744073709551616)"), false},
        {"u8 minus zero", with(R"("level":-0)"), true},
        {"u8 negative", with(R"("level":-1)"), false},
        {"u8 with a fraction", with(R"("level":255.0)"), false},
        {"i8 at its least", with(R"("tilt":-128)"), true},
        {"i8 at its most", with(R"("tilt":127)"), true},
        {"i8 below its least", with(R"("tilt":-129)"), false},
        {"i8 past its most", with(R"("tilt":128)"), false},
        // Doubles.
        {"f64 largest", with(R"("ratio":1.7976931348623157e308)"), true},
        {"f64 largest negative", with(R"("ratio":-1.7976931348623157e308)"), true},
        {"f64 just past the largest", with(R"("ratio":1.7976931348623159e308)"), false},
        {"f64 just past the largest negative", with(R"("ratio":-1.7976931348623159e308)"), false},
        {"f64 1e308 as 10e307", with(R"("ratio":10e307)"), true},
        {"f64 1e309 as 100e307", with(R"("ratio":100e307)"), false},
        {"f64 1e308 as 0.1e309", with(R"("ratio":0.1e309)"), true},
        {"f64 1e400", with(R"("ratio":1e400)"), false},
        {"f64 1e-400", with(R"("ratio":1e-400)"), true},
        {"f64 smallest", with(R"("ratio":4.9e-324)"), true},
        {"f64 below the smallest", with(R"("ratio":2e-324)"), true},
        {"f64 zero with a huge exponent", with(R"("ratio":0e99999999999)"), true},
        {"f64 zero point zero with a huge exponent", with(R"("ratio":-0.000e+99999999999)"), true},
        {"f64 huge exponent", with(R"("ratio":1e99999999999)"), false},
        {"f64 huge negative exponent", with(R"("ratio":1e-99999999999)"), true},
        {"f64 integer past u64", with(R"("ratio":18446744073709551616)"), true},
        {"f64 integer below i64", with(R"("ratio":-9223372036854775809)"), true},
        {"f64 halfway past the largest", with("\"ratio\":" + halfway), false},
        {"f64 one below halfway", with("\"ratio\":" + below), true},
        {"f64 just below halfway", with("\"ratio\":" + below + "." + std::string(1000, '9')), true},
        {"f64 just above halfway", with("\"ratio\":" + halfway + "." + std::string(1000, '0') + "1"), false},
        {"f64 negative halfway", with("\"ratio\":-" + halfway + ".0"), false},
        {"f64 1e308 of 309 digits", with("\"ratio\":1" + std::string(308, '0')), true},
        {"f64 1e309 of 310 digits", with("\"ratio\":1" + std::string(309, '0')), false},
        {"f64 1e308 after 400 leading zeros", with("\"ratio\":0." + std::string(400, '0') + "1e709"), true},
        {"f64 1e309 after 400 leading zeros", with("\"ratio\":0." + std::string(400, '0') + "1e710"), false},
        {"f64 1e308 from 401 digits", with("\"ratio\":1" + std::string(400, '0') + "e-92"), true},
        {"f64 1e309 from 401 digits", with("\"ratio\":1" + std::string(400, '0') + "e-91"), false},
        {"f64 exponent of 1000 digits", with("\"ratio\":1e" + std::string(1000, '0') + "308"), true},
        {"f64 exponent of 1000 digits past the largest", with("\"ratio\":1e" + std::string(1000, '0') + "309"), false},
        {"f64 negative exponent of 1000 nines", with("\"ratio\":1e-" + std::string(1000, '9')), true},
        {"f64 positive exponent of 1000 nines", with("\"ratio\":0.1e+" + std::string(1000, '9')), false},
        {"f64 fraction of 2000 digits", with("\"ratio\":0." + std::string(2000, '3')), true},
        {"f64 1e308 after 2000 leading zeros", with("\"ratio\":0." + std::string(2000, '0') + "1e2309"), true},
        {"f64 1e309 after 2000 leading zeros", with("\"ratio\":0." + std::string(2000, '0') + "1e2310"), false},
        {"f64 1e308 from 1001 digits", with("\"ratio\":1" + std::string(1000, '0') + "e-692"), true},
        {"f64 1e309 from 1001 digits", with("\"ratio\":1" + std::string(1000, '0') + "e-691"), false},
        {"f64 halfway in 909 digits", with("\"ratio\":" + halfway + std::string(600, '0') + "e-600"), false},
        {"f64 just below halfway in 909 digits", with("\"ratio\":" + below + std::string(600, '9') + "e-600"), true},
        {"f64 exponent past 64 bits", with(R"("ratio":1e99999999999999999999999)"), false},
        {"f64 negative exponent past 64 bits", with(R"("ratio":1e-99999999999999999999999)"), true},
        {"f64 small fraction, exponent past 64 bits", with(R"("ratio":0.00000000001e99999999999999999999)"), false},
        {"f64 point without digits", with(R"("ratio":1.)"), false},
        {"f64 point first", with(R"("ratio":.5)"), false},
        {"f64 exponent without digits", with(R"("ratio":1e)"), false},
        {"f64 exponent sign without digits", with(R"("ratio":1e+)"), false},
        {"f64 point then exponent", with(R"("ratio":1.e5)"), false},
        {"f64 two points", with(R"("ratio":1.5.5)"), false},
        {"f64 two exponents", with(R"("ratio":1e5e5)"), false},
        {"f64 leading zeros", with(R"("ratio":00.5)"), false},
        {"f64 hexadecimal", with(R"("ratio":0x10)"), false},
        {"f64 NaN", with(R"("ratio":NaN)"), false},
        {"f64 infinity", with(R"("ratio":-Infinity)"), false},
        // Integers in the untyped value.
        {"value u64 most", with(R"("extra":18446744073709551615)"), true},
        {"value past u64", with(R"("extra":[18446744073709551616])"), false},
        {"value i64 least", with(R"("extra":{"a":-9223372036854775808})"), true},
        {"value below i64", with(R"("extra":-9223372036854775809)"), false},
        {"value far below i64 by u64 digits", with(R"("extra":-18446744073709551615)"), false},
        {"value past u64 with a fraction", with(R"("extra":18446744073709551616.0)"), true},
        {"value past u64 with an exponent", with(R"("extra":18446744073709551616e0)"), true},
        {"value 1e400", with(R"("extra":1e400)"), false},
        {"value one below halfway as a float", with("\"extra\":" + below + ".0"), true},
        {"value halfway as a float", with("\"extra\":" + halfway + ".0"), false},
        {"value with repeated keys", with(R"("extra":{"a":1,"a":[2]})"), true},
        {"value with a lone surrogate", with(R"("extra":["\ud800"])"), false},
        {"value nested to the limit", with(R"("extra":)" + nested(126, "[", "", "]")), true},
        {"value nested past the limit", with(R"("extra":)" + nested(127, "[", "", "]")), false},
        {"value of objects nested to the limit", with(R"("extra":)" + nested(126, R"({"":)", "null", "}")), true},
        {"value of objects nested past the limit", with(R"("extra":)" + nested(127, R"({"":)", "null", "}")), false},
        {"unknown member past u64", with(R"("other":[18446744073709551616,-18446744073709551616])"), true},
        {"unknown member 1e400", with(R"("other":[1e400])"), false},
        {"unknown member nested far past the limit", with(R"("other":)" + nested(1000, "[", "", "]")), true},
    };
}

std::vector<Case> sealed_root_cases() {
    // PieceSealed as the outermost value, where refusing unknown keys applies from the first
    // member on. In array form `id` alone is enough, as `port` is defaulted, and a third element
    // is refused.
    return {
        {"known keys", R"({"id":"s","port":1})", true},
        {"defaulted port left out", R"({"id":"s"})", true},
        {"unknown key", R"({"id":"s","x":null})", false},
        {"unknown key with a malformed value", R"({"x":[,"id":"s"})", false},
        {"unknown key unfinished", R"({"id":"s","xyz)", false},
        {"array form", R"(["s",8])", true},
        {"array form short", R"(["s"])", true},
        {"array form too long", R"(["s",8,null])", false},
        {"id missing", R"({"port":8})", false},
    };
}

// The innermost node at `depth` (odd: a node and its list of children take a
// level each), its members `inner`.
std::string node_at(std::size_t depth, std::string_view inner) {
    // Each wrapper adds an object and its list. For depth 127 there are 63 wrappers, which make
    // 126 levels, and the innermost object is the 127th. An even depth would be rounded down to
    // the odd one below it. `inner` must start with a comma if it is not empty, since it follows
    // the id.
    return nested((depth - 1) / 2, R"({"id":1,"children":[)", "{\"id\":2" + std::string(inner) + "}", "]}");
}

// Every array and object counts a level, the object form of an enumeration
// too; members skipped as unknown do not.
std::vector<Case> node_cases() {
    // Rows come in pairs around level 127. An innermost node at 127 may hold numbers and words,
    // but an empty list or `{"green":null}` would be level 128 and is refused; with the node at
    // 125 the same members reach 126 and pass. The row past the limit uses 129, as node_at builds
    // odd depths. An unknown member does not count, even if its key is `children` further down.
    return {
        {"node at the limit", node_at(127, ""), true},
        {"node at the limit in array form", replaced(node_at(127, ""), R"({"id":2})", "[2]"), true},
        {"node past the limit", node_at(129, ""), false},
        {"node at the limit with its word", node_at(127, R"(,"shade":"green")"), true},
        {"node at the limit with its word in object form", node_at(127, R"(,"shade":{"green":null})"), false},
        {"node below the limit with its word in object form", node_at(125, R"(,"shade":{"green":null})"), true},
        {"node at the limit with no children", node_at(127, R"(,"children":[])"), false},
        {"node below the limit with no children", node_at(125, R"(,"children":[])"), true},
        {"node at the limit with a number", node_at(127, R"(,"extra":7)"), true},
        {"node at the limit with an empty list", node_at(127, R"(,"extra":[])"), false},
        {"node at the limit with an unknown member nested deep", node_at(127, R"(,"x":)" + nested(300, "[", "", "]")), true},
        {"node at the limit with an unknown object", node_at(127, R"(,"x":{"children":[{}]})"), true},
    };
}

// A list as the outermost value: its elements may be objects or arrays, a null is refused because
// the element type is not optional here, and one object is not taken for a list of one.
std::vector<Case> list_root_cases() {
    return {
        {"empty list", "[]", true},
        {"leaves in both forms", R"([{"id":"a","flag":true},["b"],{"id":"c","x":[{}]}])", true},
        {"a leaf null", R"([null])", false},
        {"an object for a list", R"({"id":"a"})", false},
        {"trailing comma", R"([{"id":"a"},])", false},
        {"list left open", R"([{"id":"a"})", false},
    };
}

// Texts whose one value is not a record: a number may end with the text.
TEST(PieceReaderVerdicts, ValuesOfOtherKindsAtEveryCut) {
    // A number has no closing mark of its own, so at the root its end is known only when a blank,
    // another byte or the end of the text comes. `12` must be held back until finish(), and `1.`
    // or `1e-` can be refused at the earliest there. With nothing around the value, all 127 levels
    // are available to it.
    check_cases<Value>({
        {"a number", "12", true},
        {"a number between blanks", " 12 \n", true},
        {"minus zero", "-0", true},
        {"a number then a letter", "12x", false},
        {"a lone minus", "-", false},
        {"a point at the end", "1.", false},
        {"an exponent mark at the end", "1e", false},
        {"an exponent sign at the end", "1e-", false},
        {"a leading zero", "012", false},
        {"past u64", "18446744073709551616", false},
        {"below i64", "-9223372036854775809", false},
        {"past u64 with a fraction", "18446744073709551616.5", true},
        {"past the largest double", "1e400", false},
        {"two numbers", "1 2", false},
        {"a string", R"("a\u0041")", true},
        {"a literal", "true", true},
        {"a literal cut short", "tru", false},
        {"a literal run on", "nullnull", false},
        {"repeated keys", R"({"a":1,"a":2})", true},
        {"nested to the limit", nested(127, "[", "", "]"), true},
        {"nested past the limit", nested(128, "[", "", "]"), false},
        {"empty", "", false},
    });
    // The range is that of the type and not of the digits: 255 passes and 256 does not. Minus zero
    // is taken as 0 even by an unsigned type, while `1.0` is refused because it is written as a
    // fraction.
    check_cases<std::uint8_t>({
        {"u8 most", "255", true}, {"u8 past", "256", false}, {"u8 minus zero", " -0 ", true}, {"u8 fraction", "1.0", false}, {"u8 leading zero", "07", false},
    });
    // Integers too large for 64 bits are fine here, since they are read as doubles. The halfway
    // value is refused and the number one below it accepted, though they differ in the last of 309
    // digits.
    check_cases<double>({
        {"f64 largest", "1.7976931348623157e308", true},
        {"f64 past the largest", "1.7976931348623159e308", false},
        {"f64 integer past u64", "18446744073709551616", true},
        {"f64 halfway past the largest", halfway_past_max(), false},
        {"f64 one below halfway", one_less(halfway_past_max()), true},
        {"f64 minus zero", "-0.0", true},
    });
    // `null` and a number are told apart by the first byte, but the word must still be complete:
    // `nul` is refused and does not count as missing.
    check_cases<std::optional<std::int64_t>>({
        {"i64 null", "null", true}, {"i64 least", "-9223372036854775808", true}, {"i64 past", "9223372036854775808", false}, {"i64 null cut", "nul", false},
    });
    check_cases<std::string>({{"text", R"("x\ty")", true}, {"text then more", R"("a"b)", false}, {"a number for text", "1", false}});
    check_cases<Shade>({{"word", R"("red")", true}, {"object form", R"({"green":null})", true}, {"unknown word", R"("blue")", false}});
    check_cases<bool>({{"true", "true", true}, {"false between blanks", "\tfalse ", true}, {"run on", "truee", false}});
}

TEST(PieceReaderVerdicts, ValidSyncRepliesAtEveryCut) { check_cases<GetSyncStatusResponse>(sync_valid_cases()); }
TEST(PieceReaderVerdicts, InvalidSyncRepliesAtEveryCut) { check_cases<GetSyncStatusResponse>(sync_invalid_cases()); }
TEST(PieceReaderVerdicts, StringsEscapesAndBytesAtEveryCut) { check_cases<GetSyncStatusResponse>(sync_string_cases()); }
TEST(PieceReaderVerdicts, SmallRecordsOfEveryKindAtEveryCut) {
    // Four root types share this test: a record with fields of many kinds, one that refuses
    // unknown keys, one nested in itself, and a list that is no record at all.
    check_cases<PieceProbe>(probe_cases());
    check_cases<PieceSealed>(sealed_root_cases());
    check_cases<PieceNode>(node_cases());
    check_cases<std::vector<PieceLeaf>>(list_root_cases());
}

// ---------------------------------------------------------------------------
// Long texts, at random cuts.

// A task of varied content, about 2 KiB.
std::string varied_task(std::size_t i) {
    // These are pieces of JSON text, not decoded statuses. In the last one the doubled backslashes
    // leave escapes in the reply, so the reader has to decode a two-byte character and a surrogate
    // pair.
    static const char* const kStatuses[] = {"healthy", "error", "warning", "paused", "initializing", "h\\u00e9alth\\ud83d\\ude00"};
    std::string checks = "[";
    // Between none and four checks, depending on the task. Task 5 has an empty list and task 9 has
    // four, so lists of differing length follow one another in the same reply.
    for (std::size_t c = 0; c < i % 5; ++c) {
        checks += fmt::format(R"({}{{"slug":"check-{}","status":"{}","description":"Line one\nline \"two\" \u00e9\u20ac {}","error":{}}})",
                              c ? "," : "", c, kStatuses[(i + c) % 6], std::string(40 + c * 17, 'd'), c % 2 ? "null" : "\"oops \\t tab\"");
    }
    checks += "]";
    std::string durations = "[";
    for (std::size_t d = 0; d < 160; ++d) {
        durations += d ? "," : "";
        // One in three is written with a point and the others with an exponent. For task 0 the
        // list begins `0.0,1e-1,2e-2`. The 160 numbers make up a good part of the task's size.
        durations += d % 3 == 0 ? fmt::format("{}.{}", d * 31, i % 10) : fmt::format("{}e-{}", d + i, d % 4);
    }
    durations += "]";
    // The upserts total starts at the largest 64-bit count and goes down by the task's index, so
    // the number keeps all its twenty digits. `futureStat` is a member the record does not know,
    // nested among those it does.
    std::string stats = fmt::format(
        R"({{"lastExecutionStartedAt":{},"lastSucceededAt":null,"lastFailedAt":1.7e12,"consecutiveFailureCount":{},"recentRunDurationsMs":{},)"
        R"("lastFailureErrorMessage":"failed at \u00ab{}\u00bb","totalUpsertsProcessed":{},"totalDeletesProcessed":0,"cycleUpsertsProcessed":1,)"
        R"("cycleDeletesProcessed":0,"consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":{},"futureStat":{{"k":[1,2,{{"z":null}}]}}}})",
        i * 1000 + 0.25, i % 7, durations, i, 18446744073709551615ULL - i, i % 3);
    // Members are kept as separate texts so that their order can be changed before they are
    // joined. The last one has a key of its own in each task and is unknown to the record.
    std::string members[] = {
        fmt::format(R"("capabilityKey":"cap-{}-\u00e9")", i),
        fmt::format(R"("capabilityType":{})", i % 2 ? R"("sync")" : R"({"ai_connector":null})"),
        fmt::format(R"("status":"{}")", kStatuses[i % 6]),
        fmt::format(R"("executing":{})", i % 2 ? "true" : "false"),
        "\"checks\":" + checks,
        fmt::format(R"("lastHealthyAt":{})", i % 4 ? "null" : "1.5e9"),
        fmt::format(R"("collectionId":{})", i % 3 ? R"("col)" + std::to_string(i) + "\"" : "null"),
        fmt::format(R"("disabled":{})", i % 5 == 0 ? "true" : "false"),
        fmt::format(R"("schedule":{})", i % 2 ? R"({"type":"interval","minutes":15,"meta":[[],{},"x"]})" : R"("continuous")"),
        "\"stats\":" + stats,
        fmt::format(R"("unknown{}":{})", i, R"({"deep":[[[[{"a":"b"}]]]],"n":-0.0e-0})"),
    };
    // Fields in an order of their own for each task.
    std::mt19937 rng(static_cast<std::uint32_t>(i));
    // The generator is seeded with the index, so a task has the same order each time it is made,
    // and a failure can be repeated. Required, optional and unknown members may thus come in many
    // orders within one reply.
    std::shuffle(std::begin(members), std::end(members), rng);
    std::string out = "{";
    for (std::size_t m = 0; m < std::size(members); ++m) out += (m ? ", " : "") + members[m];
    return out + "}";
}

std::string large_reply(std::size_t tasks) {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < tasks; ++i) all.push_back(varied_task(i));
    return sync_reply(all);
}

std::string many_durations(std::size_t count, std::string_view last) {
    std::string durations;
    durations.reserve(count * 8);
    for (std::size_t d = 0; d < count; ++d) {
        // Five forms take turns: integer, fraction, negative with an exponent, capital E with a
        // plus sign, and zero. The exponent is taken modulo 300, which keeps `1.25E+` well under
        // the largest double for any count.
        switch (d % 5) {
            case 0: durations += std::to_string(d); break;
            case 1: durations += std::to_string(d) + ".5"; break;
            case 2: durations += "-" + std::to_string(d) + "e-3"; break;
            case 3: durations += "1.25E+" + std::to_string(d % 300); break;
            default: durations += "0"; break;
        }
        durations += ',';
    }
    // Added after the loop's last comma, so it must be a number or the list would end badly.
    // Passing `1e400` puts the single fault behind all the sound numbers.
    durations += last;
    return task_edit("[12,3.5,1e2]", "[" + durations + "]");
}

// Repeats a run of plain letters, short escapes, unicode escapes and raw UTF-8 of two, three and
// four bytes, so random cuts are likely to fall inside each of these forms. `tail` is added once,
// for text that must stand at the very end.
std::string long_escaped_text(std::size_t repeats, std::string_view tail) {
    std::string text;
    for (std::size_t i = 0; i < repeats; ++i) text += "plain words \\n\\t\\\"\\\\ \\u00e9\\u20AC\\ud83d\\ude00 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
    return text + std::string(tail);
}

std::vector<Case> long_cases() {
    const std::string reply = large_reply(1000);
    // Keys need comparing with the field names, but this one is far longer than any of them. It is
    // used by itself, after a field's name, inside a task, and left open at the end of the text.
    const std::string key(100 * 1024, 'k');
    // Each round adds escapes that decode to fewer bytes than they take in the text, so the
    // written length and the decoded length of this key are far apart.
    std::string escaped_key;
    while (escaped_key.size() < 100 * 1024) escaped_key += "\\u0073t\\u00e9\\ud83d\\ude00";
    const std::string long_value = long_escaped_text(6000, "");
    // The texts here are long enough to get random cuts instead of every split. Nesting of 100,000
    // levels is accepted in an unknown member and refused in the schedule, so skipping must not
    // depend on the depth limit. Digits may also be many without the number being large: 100,000
    // zeros after the point or in front of the exponent 5 are accepted, while a 1 or sevens
    // followed by that many digits exceed a double.
    return {
        {"2 MiB reply of 1000 tasks", reply, true},
        {"2 MiB reply, last task incomplete", replaced_last(reply, R"("consecutiveHasMoreCount")", R"("consecutiveHasMoreCounts")"), false},
        {"2 MiB reply, last check repeats a field", replaced_last(reply, R"("slug")", R"("slug":"again","slug")"), false},
        {"300000 run durations", many_durations(300000, "1"), true},
        {"300000 run durations, then past the largest", many_durations(300000, "1e400"), false},
        {"long status with escapes", task_edit(R"("status":"healthy")", "\"status\":\"" + long_value + "\""), true},
        {"long capability key with escapes", task_edit(R"("capabilityKey":"k")", "\"capabilityKey\":\"" + long_value + "\""), true},
        {"long status ending in a lone surrogate", task_edit(R"("status":"healthy")", "\"status\":\"" + long_value + "\\ud83d\""), false},
        {"long unknown member ending in a bad byte", R"({"syncTasks":[],"x":")" + long_value + "\xE0\x80\x80\"}", false},
        {"key of 100 KiB", R"({")" + key + R"(":1,"syncTasks":[]})", true},
        {"key of 100 KiB of escapes", R"({")" + escaped_key + R"(":1,"syncTasks":[]})", true},
        {"key of 100 KiB after a field's name", R"({"syncTasks)" + key + R"(":1,"syncTasks":[]})", true},
        {"key of 100 KiB in a task", task_edit(R"("executing")", "\"" + key + R"(":[],"executing")"), true},
        {"key of 100 KiB left open", R"({"syncTasks":[],")" + key, false},
        {"unknown member nested 100000 deep", R"({"x":)" + nested(100000, "[", "", "]") + R"(,"syncTasks":[]})", true},
        {"unknown member of objects nested 100000 deep", R"({"syncTasks":[],"x":)" + nested(100000, R"({"a":)", "1", "}") + "}", true},
        {"unknown member nested 100000 deep, left open", R"({"syncTasks":[],"x":)" + nested(100000, "[", "", ""), false},
        {"schedule nested 100000 deep", task_edit(R"({"type":"interval","minutes":15})", nested(100000, "[", "", "]")), false},
        {"duration of 100000 digits", task_edit("[12,3.5,1e2]", "[1" + std::string(100000, '0') + "]"), false},
        {"duration of 100000 digits after the point", task_edit("[12,3.5,1e2]", "[0." + std::string(100000, '0') + "1]"), true},
        {"duration with an exponent of 100000 digits", task_edit("[12,3.5,1e2]", "[1e" + std::string(100000, '0') + "5]"), true},
        {"unknown number of 100000 digits", R"({"syncTasks":[],"x":)" + std::string(100000, '7') + "}", false},
    };
}

TEST(PieceReaderVerdicts, LongTextsAtRandomCuts) {
    auto cases = long_cases();
    // The first case must stay the large reply. 2u << 20 is 2,097,152 bytes; if varied_task were
    // made shorter, this would say so instead of letting the test run on less text than the case
    // names promise.
    ASSERT_GE(cases.front().text.size(), 2u << 20);
    check_cases<GetSyncStatusResponse>(cases);
    // Here the long key has to be refused, since this record takes no unknown keys. The reply rows
    // above accept keys of the same length.
    check_cases<PieceSealed>({{"key of 100 KiB where none is known", R"({"id":"s",")" + std::string(100 * 1024, 'x') + R"(":0})", false}});
}

// ---------------------------------------------------------------------------
// Random replies, mutated.

using testing::ReplyMaker;

// A listener that asks for at most a few bytes of each status: it is handed
// the decoded text cut on a character boundary at or before the bound, and
// told whether that is all of it, however the text is cut into pieces.
class BoundedStatus : public PieceListener {
public:
    static constexpr std::size_t kBound = 8;
    // Tables are compared by address, as everywhere in this file: a record type is taken to have
    // one table. Saying no to the other fields means that `handed` holds statuses alone, in the
    // order of the tasks.
    bool wants(const RecordTable& table, std::size_t field) override { return &table == &task_ && field == status_; }
    std::size_t text_kept(const RecordTable&, std::size_t) override { return kBound; }
    void text(const RecordTable&, std::size_t, std::string_view value, bool whole) override { handed.emplace_back(std::string(value), whole); }
    void boolean(const RecordTable&, std::size_t, bool) override {}
    void record_end(const RecordTable&) override {}

    std::vector<std::pair<std::string, bool>> handed;

private:
    // Must stay above `status_`: members are initialised in the order they are declared, and the
    // next one looks up its index in this table.
    const RecordTable& task_ = detail::table_of<SyncTaskStatus>();
    const std::size_t status_ = field_index(task_, "status");
};

TEST(PieceReaderVerdicts, StatusKeptUpToABoundOnACharacterBoundary) {
    struct Bounded {
        std::string name;
        std::string written;  // the status as the text writes it
        std::string kept;
        bool whole;
    };
    // The kept text may be shorter than eight bytes. `abcdefg` and a two-byte character make nine,
    // and since the character cannot be split, seven are kept and `whole` is false. With `abcdef`
    // before it the sum is exactly eight, and the text counts as whole. It is also whole or not by
    // what was left out, so eight plain letters give true and nine give false.
    const std::vector<Bounded> table = {
        {"short", "abc", "abc", true},
        {"one byte short of the bound", "abcdefg", "abcdefg", true},
        {"at the bound", "abcdefgh", "abcdefgh", true},
        {"one byte past the bound", "abcdefghi", "abcdefgh", false},
        {"a few KiB past the bound", std::string(5000, 'x'), "xxxxxxxx", false},
        {"an escape ending at the bound", R"(abcdef\u00e9)", "abcdef\xC3\xA9", true},
        {"an escape across the bound", R"(abcdefg\u00e9)", "abcdefg", false},
        {"an escape just past the bound", R"(abcdefgh\u00e9)", "abcdefgh", false},
        {"a surrogate pair across the bound", R"(abcdef\ud83d\ude00)", "abcdef", false},
        {"a surrogate pair ending at the bound", R"(abcd\ud83d\ude00)", "abcd\xF0\x9F\x98\x80", true},
        {"a line feed at the bound, then more", R"(abcdefg\nz)", "abcdefg\n", false},
        {"two bytes of UTF-8 across the bound", "abcdefg\xC3\xA9", "abcdefg", false},
        {"four bytes of UTF-8 across the bound", "abcdef\xF0\x9F\x98\x80", "abcdef", false},
        {"three bytes of UTF-8 ending at the bound", "abcde\xE2\x82\xAC", "abcde\xE2\x82\xAC", true},
        {"escapes past the bound still checked", std::string(20, 'x') + R"(\u00e9\ud83d\ude00\t)", "xxxxxxxx", false},
    };
    for (const Bounded& b : table) {
        // Two tasks with the same status, so that a count or buffer left over from the first text
        // would spoil the second.
        const std::string text = sync_reply({sync_task(b.written, true), sync_task(b.written)});
        // Makes sure the row is a valid reply before the cuts are tried; a refusal below is then
        // the piecewise reader's doing.
        ASSERT_TRUE(read<GetSyncStatusResponse>(text)) << b.name;
        for (const Cut& cut : testing::cuts_for(text.size())) {
            BoundedStatus listener;
            auto reader = PieceReader::of<GetSyncStatusResponse>(listener);
            ASSERT_EQ(cut.feed(text, [&](std::string_view piece) { return reader.feed(piece); }), std::string_view::npos) << b.name;
            ASSERT_TRUE(reader.finish()) << b.name << ", cut " << cut.describe() << ": " << reader.error().message;
            // One entry for each of the two tasks. The whole vector is compared, so a text handed
            // twice or not at all fails as well as a wrong cut.
            const std::vector<std::pair<std::string, bool>> expected(2, {b.kept, b.whole});
            ASSERT_EQ(listener.handed, expected) << b.name << ", cut " << cut.describe();
        }
    }
    // Past the bound the text is still checked as the whole reader checks it.
    for (std::string_view bad : {R"(abcdefghij\x)", "abcdefghij\x01", "abcdefghij\xC3(", R"(abcdefghij\ud83d)"}) {
        // The faults stand after ten letters, two past the bound, where the listener no longer
        // takes any bytes. Dropping them unchecked would make the two readers disagree.
        const std::string text = sync_reply({sync_task(bad)});
        ASSERT_FALSE(read<GetSyncStatusResponse>(text));
        for (const Cut& cut : testing::cuts_for(text.size())) {
            BoundedStatus listener;
            auto reader = PieceReader::of<GetSyncStatusResponse>(listener);
            // finish() is part of the verdict here too, and it is skipped after a refusal because
            // of the `&&`.
            const bool accepted = cut.feed(text, [&](std::string_view piece) { return reader.feed(piece); }) == std::string_view::npos && reader.finish();
            ASSERT_FALSE(accepted) << shown(bad) << ", cut " << cut.describe();
        }
    }
}

// A listener that keeps none of each status: its decoded bytes are handed
// on as they come and put together here, ended by text() with nothing kept.
class StreamedStatus : public PieceListener {
public:
    bool wants(const RecordTable& table, std::size_t field) override { return &table == &task_ && field == status_; }
    // Asks for no text to be kept. The bytes then arrive through text_piece, and the call to
    // text() marks the end.
    std::size_t text_kept(const RecordTable&, std::size_t) override { return kStreamed; }
    // Appended and not stored, as one status may come in several pieces and their number depends
    // on the cut. The pieces carry decoded bytes, so joining them gives the status itself.
    void text_piece(const RecordTable&, std::size_t, std::string_view bytes) override { under_way += bytes; }
    void text(const RecordTable&, std::size_t, std::string_view value, bool whole) override {
        // The final call must bring an empty value and say that nothing was cut off. Bytes
        // arriving here as well would mean the text had been both streamed and kept.
        if (!value.empty() || !whole) faults += "a streamed text was kept; ";
        // Takes the joined text and leaves an empty string in its place, ready for the next
        // status. An empty status gives an empty entry, even if no piece came for it.
        handed.push_back(std::exchange(under_way, {}));
    }
    void boolean(const RecordTable&, std::size_t, bool) override {}
    void record_end(const RecordTable&) override {}

    std::string under_way;
    std::vector<std::string> handed;
    // Public and checked by the test after each cut, since a listener's calls return nothing
    // through which it could report a fault.
    std::string faults;

private:
    const RecordTable& task_ = detail::table_of<SyncTaskStatus>();
    const std::size_t status_ = field_index(task_, "status");
};

TEST(PieceReaderVerdicts, AStreamedTextIsHandedOnWholeInOrderWhateverTheCut) {
    // The empty text checks that the end is announced even without bytes. The last one decodes to
    // 3000 + 1 + 3000 + 2 = 6003 bytes, more than the 4096 that the reader may hold at the end, so
    // it is the row that would show a streamed text being kept.
    const std::vector<std::string> written = {
        "",
        "plain",
        R"(a\nb\tc\"d\\e\/f\b\f\r)",
        R"(\u00e9\u20ac\ud83d\ude00)",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC",
        std::string(3000, 'x') + R"(\n)" + std::string(3000, 'y') + "\xC3\xA9",
    };
    for (const std::string& w : written) {
        const std::string text = sync_reply({sync_task(w, true), sync_task(w)});
        auto whole = read<GetSyncStatusResponse>(text);
        ASSERT_TRUE(whole) << shown(w);
        // The expected text comes from the whole-text reader, so the escapes need not be decoded
        // by hand in the table. Both tasks carry the same status, hence two copies of the first.
        const std::vector<std::string> expected(2, whole->sync_tasks[0].status);
        for (const Cut& cut : testing::cuts_for(text.size())) {
            StreamedStatus listener;
            auto reader = PieceReader::of<GetSyncStatusResponse>(listener);
            ASSERT_EQ(cut.feed(text, [&](std::string_view piece) { return reader.feed(piece); }), std::string_view::npos) << shown(w);
            ASSERT_TRUE(reader.finish()) << shown(w) << ", cut " << cut.describe() << ": " << reader.error().message;
            ASSERT_EQ(listener.handed, expected) << shown(w) << ", cut " << cut.describe();
            ASSERT_EQ(listener.faults, "");
            // Nothing of a streamed text is held by the reader.
            ASSERT_LE(reader.text_held(), 4096u);
        }
    }
    // A streamed text is checked as the whole reader checks it.
    for (std::string_view bad : {R"(abc\x)", "abc\x01", "abc\xC3(", "abc\xED\xA0\x80", R"(abc\ud83d)"}) {
        // The bad part follows three good letters, which may already have been streamed to the
        // listener when the fault is found. The test looks at the verdict and not at what was
        // handed on before it.
        const std::string text = sync_reply({sync_task(bad)});
        ASSERT_FALSE(read<GetSyncStatusResponse>(text));
        for (const Cut& cut : testing::cuts_for(text.size())) {
            StreamedStatus listener;
            auto reader = PieceReader::of<GetSyncStatusResponse>(listener);
            const bool accepted = cut.feed(text, [&](std::string_view piece) { return reader.feed(piece); }) == std::string_view::npos && reader.finish();
            ASSERT_FALSE(accepted) << shown(bad) << ", cut " << cut.describe();
        }
    }
}

TEST(PieceReaderFuzz, MutatedSyncRepliesAtRandomCuts) {
    // A fixed seed makes the run repeatable: the replies, their changes, the cuts and the wants
    // below are drawn from this one generator. An extra draw anywhere in the loop changes all that
    // follow it.
    ReplyMaker maker(20250307);
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string doc = maker.valid_reply();
        // One reply in eight is left as made. That gives 500 of the 4000 that must be accepted,
        // and 3500 that were changed and may fall either way.
        if (i % 8 != 0) maker.mutate(doc);
        auto whole = read<GetSyncStatusResponse>(doc);
        if (i % 8 == 0) {
            // An unchanged reply that is refused points to the maker or the whole-text reader, so
            // it is caught here, before the two readers are compared.
            ASSERT_TRUE(whole) << whole.error().message << "\n  " << shown(doc);
        }
        accepted += whole.has_value();
        // A split, tiny pieces and pieces of up to some 200 bytes. Lengths run from 0, so empty
        // pieces occur among the random ones. The draws stand inside braces, which are evaluated
        // from left to right, so their order is fixed. The loop index seeds the lengths and is
        // printed on failure, together with the cut.
        const std::array<Cut, 3> cuts{
            Cut{Cut::Kind::Split, maker.pick(doc.size() + 1)},
            Cut{Cut::Kind::Random, 0, 1 + maker.pick(4), static_cast<std::uint32_t>(i)},
            Cut{Cut::Kind::Random, 0, 1 + maker.pick(200), static_cast<std::uint32_t>(i)},
        };
        std::array<Records, 3> expected;
        // For refused replies the sets stay empty. disagreement() does not look at them in that
        // case, unless the two verdicts had already been found equal and accepting.
        if (whole) expected = values_of(*whole);
        for (const Cut& cut : cuts) {
            // Drawn anew for each cut, so over the run the three kinds of wants meet all three
            // kinds of cut.
            auto wanted = static_cast<Wanted>(maker.pick(3));
            std::string fault = disagreement<GetSyncStatusResponse>(doc, whole, &expected[static_cast<std::size_t>(wanted)], cut, wanted);
            // Ends the test at the first disagreement and shows the reply as it was after its
            // changes, which is enough to turn the failure into a row of its own.
            ASSERT_TRUE(fault.empty()) << "iteration " << i << ", cut " << cut.describe() << ": " << fault << "\n  " << shown(doc);
        }
    }
    // The mutations leave some replies valid, so values are compared too.
    EXPECT_GT(accepted, 600);
}

}  // namespace
}  // namespace lmr::records
