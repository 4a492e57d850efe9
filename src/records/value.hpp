// Untyped JSON values held compactly: the text they were read from, one tape
// of 32-bit words describing the values in text order, and a table of the
// distinct keys. No node is allocated per value; strings without escapes are
// read in place from the text, and only decoded strings are copied (into one
// arena).
//
// Read by the strict reader with the rules of every untyped value: a repeated
// key is refused, or keeps its last value; integers stay integers (unsigned,
// or signed when negative) and floats stay floats; an integer literal beyond
// 64 bits is refused ("number out of range") rather than rounded. Unlike a
// tree, the compact form keeps the sign of the integer "-0" (a signed zero,
// written back as "-0").
//
// Tape words (kind in the top four bits, a 28-bit payload below):
//   null, false, true                one word
//   small unsigned / small negative  one word, the magnitude below 2^28 (a
//                                    small negative of magnitude 0 is "-0")
//   unsigned, signed, float          the kind word, then the 64-bit value in two
//   string                           length, then offset (in the text or arena)
//   key                              one word: its index in the key table; keys
//                                    past the table's size are stored as strings
//   dropped key                      a repeated key that lost to a later one
//   array                            count, then the index just past its last word
//   object                           count and whether its keys came in order,
//                                    or the index of its shape; then that end
//                                    index
// An object's members follow it on the tape as key, value, key, value, in
// text order; they are visited in ascending byte order of their keys. Records
// repeat one sequence of keys, so a small object of table keys is given a
// shape, one per distinct key sequence: its order of visit (and which of
// repeated keys stay) is worked out once per shape, not per object. Other
// objects are sorted when visited unless their keys came in order.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json_reader.hpp"
#include "records/record.hpp"

namespace lmr::output {
class JsonWriter;
}

namespace lmr::records {

class Value;

// Leaves new elements of a vector uninitialised: the tape is sized ahead and
// then written in place, so its unused part is never touched.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};

// An untyped value read from one whole text (blanks around it allowed) into
// the compact form, with the rules of `read_value`: the same values and the
// same failures for every input. The text is taken over, not copied, when it
// reads; when it does not, it is left as it was.
std::expected<Value, ReadError> read_compact_value(std::string&& text, RepeatedKeys repeated = RepeatedKeys::Refuse);

class Value {
public:
    enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };

    // One value inside a Value; valid while the Value lives.
    class Ref {
    public:
        Kind kind() const;
        bool boolean() const;
        std::uint64_t unsigned_value() const;
        std::int64_t signed_value() const;
        double float_value() const;
        std::string_view string() const;
        // Elements of an array, kept members of an object.
        std::size_t size() const;

        // Calls f(Ref) for each element of an array, in order.
        template <class F>
        void for_each_element(F&& f) const {
            std::uint32_t at = index_ + 2;
            for (std::size_t n = size(); n > 0; --n) {
                f(Ref(*value_, at));
                at = value_->next(at);
            }
        }
        // Calls f(key, Ref) for each member of an object, in ascending byte
        // order of the keys.
        template <class F>
        void for_each_member(F&& f) const {
            const Value& v = *value_;
            v.visit_members(index_, [&](std::uint32_t key, std::uint32_t member) { f(v.string_at(key), Ref(v, member)); });
        }

    private:
        friend class Value;
        friend void write(output::JsonWriter& w, Ref value);
        Ref(const Value& value, std::uint32_t index) : value_(&value), index_(index) {}
        const Value* value_;
        std::uint32_t index_;
    };

    Value() = default;
    // A default Value holds no value yet (a record field not read); records
    // write it as null.
    bool empty() const { return tape_.empty(); }

    Ref root() const { return Ref(*this, 0); }

private:
    friend class TapeBuilder;
    friend void write(output::JsonWriter& w, Ref value);
    friend std::expected<Value, ReadError> read_compact_value(std::string&& text, RepeatedKeys repeated);
    // Where a string lies: in the text, or in the arena.
    struct Span {
        std::uint32_t offset;
        std::uint32_t length_and_arena;
    };
    std::uint32_t next(std::uint32_t index) const;
    std::string_view span_in(Span span, std::string_view text) const;
    std::string_view string_at(std::uint32_t index) const { return string_in(index, text_); }
    // The string or key at `index`, its undecoded ones found in `text`.
    std::string_view string_in(std::uint32_t index, std::string_view text) const;
    // Set in an object's first word when its members lie on the tape in the
    // order they are visited, none of them dropped.
    static constexpr std::uint32_t kInOrder = std::uint32_t{1} << 27;
    // Set instead when the rest of that word is the index of its shape;
    // otherwise the rest is the count of its members.
    static constexpr std::uint32_t kShaped = std::uint32_t{1} << 26;
    static constexpr std::uint32_t kCountMask = kShaped - 1;
    // The most members a shape has.
    static constexpr std::size_t kShapeMembers = 32;
    // The order of an object's members: the tape indices of its kept keys.
    struct MemberOrder {
        std::uint32_t inline_keys[kShapeMembers];
        std::vector<std::uint32_t> more;
    };
    // One distinct sequence of table keys: how many members, how many stay,
    // and where in `order_` the ordinals of those that stay lie, in
    // ascending byte order of their keys.
    struct Shape {
        std::uint32_t members;
        std::uint32_t kept;
        std::uint32_t order_at;
    };
    // The tape indices of an object's kept keys, in ascending byte order of
    // the keys.
    std::span<const std::uint32_t> sorted_members(std::uint32_t object, MemberOrder& order) const;
    // Calls f(key index, value index) for each kept member of an object, in
    // ascending byte order of the keys.
    template <class F>
    void visit_members(std::uint32_t object, F&& f) const {
        if (tape_[object] & kInOrder) {
            std::uint32_t at = object + 2;
            for (std::uint32_t n = tape_[object] & kCountMask; n > 0; --n) {
                std::uint32_t member = next(at);
                f(at, member);
                at = next(member);
            }
            return;
        }
        MemberOrder order;
        for (std::uint32_t key : sorted_members(object, order)) f(key, next(key));
    }
    // Writes the value at `index`; returns the index just past it.
    std::uint32_t write_at(output::JsonWriter& w, std::uint32_t index) const;

    std::string text_;
    std::string arena_;
    std::vector<std::uint32_t, UninitializedAllocator<std::uint32_t>> tape_;
    std::vector<Span> keys_;
    std::vector<Shape> shapes_;
    std::vector<std::uint8_t> order_;
};

namespace detail {

// How the keys of a text spread over the reader's tables once it is read,
// or once it fails (the tables of the objects still open are kept then):
// the keys of the key table and the most in one bucket, and the same of the
// largest table of an open object's keys (kept when repeated keys are
// refused). For tests.
struct KeyTableSpread {
    std::size_t keys = 0;
    std::size_t largest_bucket = 0;
    std::size_t seen_keys = 0;
    std::size_t seen_largest_bucket = 0;
};
KeyTableSpread key_table_spread(std::string_view text, RepeatedKeys repeated);

}  // namespace detail

// Writes `value` (its strings are valid UTF-8 by construction).
void write(output::JsonWriter& w, const Value& value);
void write(output::JsonWriter& w, Value::Ref value);

}  // namespace lmr::records
