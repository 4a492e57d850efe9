/*
 * Checks JSON text against a record's kind tables while the text is still arriving. PieceReader
 * hands each piece to its Machine, whose JsonPieces tokenizer calls back through the
 * JsonPieceEvents methods. For each value, begin_value() asks the innermost open frame what is
 * expected, then pushes a new frame for an array or object, or fills scalar_, which string(),
 * number() and literal() consult when the value has been read. In an object, key() first picks the
 * field that the next value belongs to. close() checks a record for absent fields before the
 * listener hears of it. An event that returns false refuses the text, with the reason in error_.
 */
#include "records/piece_reader.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "records/json_pieces.hpp"

namespace lmr::records {

using detail::KindInfo;
using detail::RecordTable;

// begin_value() passes what text_kept() returns to the tokenizer unchanged, so the two sentinels
// must be the same number.
static_assert(PieceListener::kStreamed == JsonPieceEvents::kStreamed);

namespace {

// The most of a key kept to match it against a record's fields: no field's
// key is this long, so a longer key is an unknown one.
constexpr std::size_t kKeyKept = 256;

bool defaults_when_missing(Presence p) { return p == Presence::Defaulted || p == Presence::OptionalDefaulted; }

// Callers keep one byte more than this, so every listed name fits whole and a text that was cut
// cannot be one of them. Gives 0 for an empty list.
std::size_t longest(std::span<const std::string_view> names) {
    std::size_t most = 0;
    for (auto name : names) most = std::max(most, name.size());
    return most;
}

}  // namespace

// The first match in declaration order wins. An empty second_key means the field has none, so the
// test on it keeps an empty key in the text from matching such a field.
std::size_t field_index(const RecordTable& table, std::string_view key) {
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const auto& f = table.fields[i];
        if (f.key == key || (!f.second_key.empty() && f.second_key == key)) return i;
    }
    return table.fields.size();
}

// The record engine's reading (record_engine.cpp) turned inside out: the
// same checks, made as the tokens come rather than as the reader asks.
class PieceReader::Machine final : public JsonPieceEvents {
public:
    Machine(const KindInfo& root, PieceListener& listener) : root_(root), listener_(listener), tokens_(*this) {}

    bool feed(std::string_view piece) {
        if (tokens_.feed(piece)) return true;
        take_fault();
        return false;
    }

    bool finish() {
        if (tokens_.finish()) return true;
        take_fault();
        return false;
    }

    const ReadError& error() const { return error_; }
    std::size_t text_held() const { return tokens_.text_held(); }

private:
    // An open array or object, and what it must hold.
    struct Frame {
        enum class Kind : std::uint8_t { Record, List, Map, EnumObject, Skip };
        Kind kind = Kind::Skip;
        bool array_form = false;
        // Skipped values: whether their levels count toward the nesting
        // limit (a free value) or not (an unknown member), and whether an
        // integer past 64 bits is refused in them (a free value).
        bool counted = true;
        bool refuse_wide = false;
        // An enumeration written as an object: 0 before its key, 1 before
        // its null, 2 after it.
        std::uint8_t enum_stage = 0;
        // A record: the field whose value comes next (none for an unknown
        // key), the fields seen, and in the array form the next field.
        std::size_t field = 0;
        bool known_field = false;
        // Bit i stands for field i of the table, in the object form only. A shift by 64 or more is
        // undefined, so a table read that way must have at most 64 fields.
        std::uint64_t seen = 0;
        std::size_t next_field = 0;
        // Open levels of one skipped value, which share this single frame: `{"a":[1]}` takes the
        // count through 1, 2, 1 and 0, and at 0 the frame goes.
        std::uint64_t skip_levels = 0;
        const KindInfo* element = nullptr;  // a list's or map's; an enumeration's
        const RecordTable* table = nullptr;
    };

    // What the scalar under way must be, and whom it is handed to.
    struct Scalar {
        const KindInfo* kind = nullptr;  // none: any value, only checked
        bool refuse_wide = false;
        // Set only for a text or boolean that is a record's field, so list elements, map values
        // and nulls never reach the listener.
        bool wanted = false;
        const RecordTable* table = nullptr;
        std::size_t field = 0;
    };

    // Where the value about to begin goes.
    struct Slot {
        const KindInfo* kind = nullptr;  // none: read over
        bool counted = true;
        bool refuse_wide = false;
        const RecordTable* table = nullptr;  // when it is a record's field
        std::size_t field = 0;
    };

    bool refuse(std::string text) {
        error_.message = std::move(text);
        return false;
    }

    void take_fault() {
        if (!tokens_.fault().empty()) error_.message = tokens_.fault();
    }

    // The limit is tested before the level is added, so up to kMaxDepth counted levels may be open
    // together. Each success must be matched by one decrement in close().
    bool open_counted() {
        if (counted_depth_ >= JsonReader::kMaxDepth) return refuse("recursion limit exceeded");
        ++counted_depth_;
        return true;
    }

    bool next_slot(Slot& slot) {
        if (frames_.empty()) {
            slot.kind = &root_;
            return true;
        }
        Frame& f = frames_.back();
        switch (f.kind) {
            case Frame::Kind::Record: {
                std::size_t field = f.field;
                if (f.array_form) {
                    if (f.next_field >= f.table->fields.size()) return refuse("trailing characters");
                    field = f.next_field++;
                } else if (!f.known_field) {
                    slot.kind = nullptr;
                    slot.counted = false;
                    return true;
                }
                slot.kind = &f.table->fields[field].kind();
                slot.table = f.table;
                slot.field = field;
                return true;
            }
            case Frame::Kind::List:
            case Frame::Kind::Map: slot.kind = f.element; return true;
            case Frame::Kind::Skip:
                slot.kind = nullptr;
                slot.counted = f.counted;
                slot.refuse_wide = f.refuse_wide;
                return true;
            case Frame::Kind::EnumObject: break;
        }
        return refuse("expected value");
    }

    // The reference is good only until the next push, which may move the whole vector.
    Frame& push(Frame::Kind kind) {
        Frame& f = frames_.emplace_back();
        f.kind = kind;
        return f;
    }

    bool skip_value(char first, bool counted, bool refuse_wide) {
        if (first != '{' && first != '[') {
            scalar_ = Scalar{nullptr, refuse_wide};
            return true;
        }
        if (counted && !open_counted()) return false;
        Frame& f = push(Frame::Kind::Skip);
        f.counted = counted;
        f.refuse_wide = refuse_wide;
        f.skip_levels = 1;
        return true;
    }

    // `first` is the value's opening character, enough to settle its type; the tokenizer checks
    // the rest of its spelling. `keep` is changed only for a wanted text or an enumeration's name.
    bool begin_value(char first, std::size_t& keep) override {
        if (!frames_.empty()) {
            Frame& top = frames_.back();
            // Inside a value read over: only its levels are counted.
            if (top.kind == Frame::Kind::Skip) {
                if (first == '{' || first == '[') {
                    if (top.counted && !open_counted()) return false;
                    ++top.skip_levels;
                    return true;
                }
                scalar_ = Scalar{nullptr, top.refuse_wide};
                return true;
            }
            if (top.kind == Frame::Kind::EnumObject) {
                // The accepted shape is `{"name":null}`: the key moves enum_stage from 0 to 1 and
                // the null from 1 to 2. An empty object stays at 0, which close() refuses.
                if (top.enum_stage != 1 || first != 'n') return refuse("invalid type: expected unit");
                top.enum_stage = 2;
                scalar_ = Scalar{};
                return true;
            }
        }
        Slot slot;
        if (!next_slot(slot)) return false;
        if (!slot.kind) return skip_value(first, slot.counted, slot.refuse_wide);
        const KindInfo* kind = slot.kind;
        // Peels nested optionals until a plain kind is left. A null ends the value at once with
        // nothing for the listener, while any other value keeps the slot's table, so an optional
        // text field can still be wanted.
        while (kind->tag == KindInfo::Tag::Optional) {
            if (first == 'n') {
                scalar_ = Scalar{};
                return true;
            }
            kind = &kind->element();
        }
        auto type_error = [&] { return refuse(fmt::format("invalid type: expected {}", kind_name(*kind))); };
        scalar_ = Scalar{kind, false, false, slot.table, slot.field};
        switch (kind->tag) {
            case KindInfo::Tag::Text:
                if (first != '"') return type_error();
                scalar_.wanted = slot.table && listener_.wants(*slot.table, slot.field);
                if (scalar_.wanted) keep = listener_.text_kept(*slot.table, slot.field);
                return true;
            case KindInfo::Tag::Bool:
                if (first != 't' && first != 'f') return type_error();
                scalar_.wanted = slot.table && listener_.wants(*slot.table, slot.field);
                return true;
            case KindInfo::Tag::Unsigned:
            case KindInfo::Tag::Signed:
            case KindInfo::Tag::Float:
                if (first != '-' && (first < '0' || first > '9')) return type_error();
                return true;
            case KindInfo::Tag::FreeValue: return skip_value(first, true, true);
            case KindInfo::Tag::Enum:
                if (first == '"') {
                    keep = longest(kind->wire) + 1;
                    return true;
                }
                if (first != '{') return refuse("expected value");
                if (!open_counted()) return false;
                push(Frame::Kind::EnumObject).element = kind;
                return true;
            case KindInfo::Tag::Record: {
                if (first != '{' && first != '[') return type_error();
                if (!open_counted()) return false;
                Frame& f = push(Frame::Kind::Record);
                f.table = &kind->record();
                // In the array form values fill the fields by position, with no keys, so `seen`
                // stays 0 and next_field tells how far the record got.
                f.array_form = first == '[';
                return true;
            }
            case KindInfo::Tag::List:
            case KindInfo::Tag::Map: {
                const bool list = kind->tag == KindInfo::Tag::List;
                if (first != (list ? '[' : '{')) return type_error();
                if (!open_counted()) return false;
                push(list ? Frame::Kind::List : Frame::Kind::Map).element = &kind->element();
                return true;
            }
            case KindInfo::Tag::Optional:
            case KindInfo::Tag::Other: break;
        }
        return refuse("a tagged record or a custom kind cannot be read in pieces");
    }

    static std::string kind_name(const KindInfo& kind) {
        switch (kind.tag) {
            case KindInfo::Tag::Text: return "a string";
            case KindInfo::Tag::Bool: return "a boolean";
            case KindInfo::Tag::Unsigned:
            case KindInfo::Tag::Signed: return std::string(kind.name);
            case KindInfo::Tag::Float: return "f64";
            case KindInfo::Tag::List: return "a sequence";
            case KindInfo::Tag::Map: return "a map";
            case KindInfo::Tag::Record: return "struct " + std::string(kind.record().name);
            default: return "a value";
        }
    }

    // Frames other than Skip are pushed only after open_counted(), so their decrement needs no
    // test. A nested record is reported before the one around it, and each only once
    // record_complete() has passed.
    bool close() override {
        Frame& f = frames_.back();
        if (f.kind == Frame::Kind::Skip) {
            if (f.counted) --counted_depth_;
            if (--f.skip_levels == 0) frames_.pop_back();
            return true;
        }
        --counted_depth_;
        switch (f.kind) {
            case Frame::Kind::Record:
                if (!record_complete(f)) return false;
                listener_.record_end(*f.table);
                break;
            case Frame::Kind::EnumObject:
                if (f.enum_stage != 2) return refuse("expected value");
                break;
            default: break;
        }
        frames_.pop_back();
        return true;
    }

    // The array form checks the fields from next_field on, the object form the bits absent from
    // `seen`. The length reported is the index of the first field without a default: with field 1
    // defaulted and field 2 required, `[a]` leaves next_field at 1 and reports 2.
    bool record_complete(const Frame& f) {
        const auto& fields = f.table->fields;
        for (std::size_t i = f.array_form ? f.next_field : 0; i < fields.size(); ++i) {
            if (f.array_form) {
                if (!defaults_when_missing(fields[i].presence)) {
                    return refuse(fmt::format("invalid length {}, expected struct {} with {} elements", i, f.table->name, fields.size()));
                }
            } else if (!(f.seen & (std::uint64_t{1} << i)) && fields[i].presence == Presence::Required) {
                return refuse(fmt::format("missing field `{}`", fields[i].key));
            }
        }
        return true;
    }

    // An enumeration written as an object holds its one member alone.
    bool another_member() override {
        if (frames_.back().kind == Frame::Kind::EnumObject) return refuse("expected value");
        return true;
    }

    // Tells the tokenizer how many bytes of the coming key to keep. The keys of maps and skipped
    // objects are not looked at, hence 0.
    std::size_t begin_key() override {
        const Frame& f = frames_.back();
        if (f.kind == Frame::Kind::Record) return kKeyKept;
        if (f.kind == Frame::Kind::EnumObject) return longest(f.element->wire) + 1;
        return 0;
    }

    // Leaves `field` and `known_field` for next_slot() to use when the member's value begins.
    // Repeated keys are refused in a record but pass in a map or a skipped value.
    bool key(std::string_view text, bool whole) override {
        Frame& f = frames_.back();
        if (f.kind == Frame::Kind::EnumObject) {
            if (f.enum_stage != 0) return refuse("expected value");
            if (!whole || !names_one(f.element->wire, text)) return unknown_variant(text, f.element->wire);
            f.enum_stage = 1;
            return true;
        }
        if (f.kind != Frame::Kind::Record) return true;
        const std::size_t index = whole ? field_index(*f.table, text) : f.table->fields.size();
        f.known_field = index < f.table->fields.size();
        if (!f.known_field) {
            if (f.table->deny_unknown) return refuse(fmt::format("unknown field `{}`", text));
            return true;
        }
        // A field's key and its second key give the same index, so a text that uses both is
        // refused as a duplicate. Index 3 gives the bit value 8.
        const std::uint64_t bit = std::uint64_t{1} << index;
        if (f.seen & bit) return refuse(fmt::format("duplicate field `{}`", f.table->fields[index].key));
        f.seen |= bit;
        f.field = index;
        return true;
    }

    static bool names_one(std::span<const std::string_view> wire, std::string_view text) {
        return std::find(wire.begin(), wire.end(), text) != wire.end();
    }

    bool unknown_variant(std::string_view text, std::span<const std::string_view> wire) {
        return refuse(fmt::format("unknown variant `{}`, expected {}", text, accepted_names(wire.data(), wire.size())));
    }

    bool string(std::string_view text, bool whole) override {
        if (!scalar_.kind) return true;
        if (scalar_.kind->tag == KindInfo::Tag::Enum) {
            if (!whole || !names_one(scalar_.kind->wire, text)) return unknown_variant(text, scalar_.kind->wire);
            return true;
        }
        if (scalar_.wanted) listener_.text(*scalar_.table, scalar_.field, text, whole);
        return true;
    }

    void text_piece(std::string_view bytes) override {
        if (scalar_.wanted) listener_.text_piece(*scalar_.table, scalar_.field, bytes);
    }

    // For a signed kind, an integer handed over as Unsigned needs only the upper bound and one
    // handed over as Signed only the lower. With a min of -128 and a max of 127, 127 and -128 pass
    // while 200 and -129 are refused. An unsigned kind takes nothing handed over as Signed.
    bool number(const Number& n) override {
        if (!scalar_.kind) {
            if (scalar_.refuse_wide && n.wide_integer) return refuse("number out of range");
            return true;
        }
        const KindInfo& kind = *scalar_.kind;
        switch (kind.tag) {
            case KindInfo::Tag::Unsigned:
                if (n.kind == Number::Kind::Unsigned && n.u <= kind.max) return true;
                return refuse(fmt::format("invalid value, expected {}", kind.name));
            case KindInfo::Tag::Signed:
                if (n.kind == Number::Kind::Unsigned && n.u <= kind.max) return true;
                if (n.kind == Number::Kind::Signed && n.i >= kind.min) return true;
                return refuse(fmt::format("invalid value, expected {}", kind.name));
            default: return true;
        }
    }

    // Floats need no more than the tokens' own checks, nor does a value
    // read over unless its integers past 64 bits are refused.
    bool quiet_numbers() override {
        // Needs an open frame, so it may be asked only inside an array or object. True is right
        // only where number() would accept every number; a list of optional floats answers false,
        // which changes no result.
        const Frame& f = frames_.back();
        if (f.kind == Frame::Kind::Skip) return !f.refuse_wide;
        return f.kind == Frame::Kind::List && f.element->tag == KindInfo::Tag::Float;
    }

    // A null is never reported as false, because begin_value() leaves `wanted` unset for it.
    bool literal(char first) override {
        if (scalar_.wanted) listener_.boolean(*scalar_.table, scalar_.field, first == 't');
        return true;
    }

    const KindInfo& root_;
    PieceListener& listener_;
    JsonPieces tokens_;
    std::vector<Frame> frames_;
    Scalar scalar_;
    // Levels open now that count toward the nesting limit, as the whole
    // reader counts them.
    int counted_depth_ = 0;
    ReadError error_;
};

// tokens_ calls back into its Machine, which must therefore stay at one address: on the heap,
// moving a PieceReader moves just the pointer. A moved-from reader has no machine and must not be
// used until it is assigned again.
PieceReader::PieceReader(const KindInfo& root, PieceListener& listener) : machine_(std::make_unique<Machine>(root, listener)) {}
PieceReader::PieceReader(PieceReader&&) noexcept = default;
PieceReader& PieceReader::operator=(PieceReader&&) noexcept = default;
// Defined here because unique_ptr needs the complete Machine to destroy it, and the header only
// declares that class.
PieceReader::~PieceReader() = default;

bool PieceReader::feed(std::string_view piece) { return machine_->feed(piece); }
bool PieceReader::finish() { return machine_->finish(); }
const ReadError& PieceReader::error() const { return machine_->error(); }
std::size_t PieceReader::text_held() const { return machine_->text_held(); }

}  // namespace lmr::records
