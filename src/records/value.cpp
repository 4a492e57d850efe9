#include "records/value.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <span>
#include <unordered_map>

#include <fmt/format.h>

#include "output/json_writer.hpp"
#include "platform/huge_pages.hpp"
#include "records/key_index.hpp"

namespace lmr::records {

namespace {

enum Tag : std::uint32_t {
    kNull = 0,
    kFalse,
    kTrue,
    kSmallUnsigned,
    kSmallNegative,
    kUnsigned,
    kSigned,
    kFloat,
    kString,
    kArenaString,
    kKey,
    kDroppedKey,     // a key of the key table that lost to a later one
    kDroppedString,  // the same for a key stored as a string (two words)
    kArray,
    kObject,
};

constexpr unsigned kPayloadBits = 28;
constexpr std::uint32_t kPayloadMask = (std::uint32_t{1} << kPayloadBits) - 1;
// Every length, count and offset of a shorter text fits its word.
constexpr std::size_t kTextLimit = (std::size_t{1} << (kPayloadBits - 1)) - 1;
constexpr std::uint32_t kArenaFlag = std::uint32_t{1} << 31;

constexpr std::uint32_t word(Tag tag, std::uint32_t payload = 0) { return (static_cast<std::uint32_t>(tag) << kPayloadBits) | payload; }
constexpr Tag tag_of(std::uint32_t w) { return static_cast<Tag>(w >> kPayloadBits); }
// The words each kind of scalar or key takes; an array or object says where
// it ends instead.
constexpr std::uint8_t kWords[16] = {1, 1, 1, 1, 1, 3, 3, 3, 2, 2, 1, 1, 2, 0, 0, 0};

// Keys of a large object already seen, when repeated keys are refused; small
// objects are searched directly.
constexpr std::size_t kLinearKeySearch = 16;

// Replies repeat a few keys in every record: each distinct key is kept once
// and named by one word. A text of many distinct keys (a map keyed by IDs)
// stops adding to the table here and stores further keys as strings.
constexpr std::size_t kKeyTableLimit = 1 << 16;
// Stands for no key: the start of an object, a key outside the table.
constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;

// The sequences of keys seen, as a tree of prefixes; an object whose keys
// walk it down gets its shape from the node it ends at. Past this many nodes
// (a text of ever new key sequences) further objects go without a shape.
constexpr std::size_t kNodeLimit = 1 << 16;
constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
constexpr std::uint32_t kNoShape = 0xFFFFFFFFu;
// The shape of a node whose keys come in order, none repeated.
constexpr std::uint32_t kOrderedShape = 0xFFFFFFFEu;

}  // namespace

// Builds the tape of one text; iterative, so that nesting costs no stack
// beyond the reader's own depth limit.
class TapeBuilder {
public:
    // Strings are found in `source`, which becomes the value's text.
    TapeBuilder(Value& value, std::string_view source, RepeatedKeys repeated)
        : v_(value), source_(source), r_(source, Source::Text), refuse_(repeated == RepeatedKeys::Refuse) {}

    std::expected<void, ReadError> run() {
        // Every length, count and offset then fits its word; the text is far
        // beyond every body limit long before that.
        if (source_.size() >= kTextLimit) return std::unexpected(ReadError{"value too large"});
        // Typical JSON takes well under one word per two bytes; untouched
        // pages cost no memory, and denser text simply grows.
        grow(source_.size() / 2 + 64);
        if (!value() || !r_.finish()) return std::unexpected(detail::to_read_error(r_));
        v_.tape_.resize(used_);
        return {};
    }

    // How the keys spread over the tables, as they stand (after a failure,
    // the open objects' tables are still there).
    detail::KeyTableSpread spread() const {
        detail::KeyTableSpread spread{key_ids_.size(), key_ids_.largest_bucket(), 0, 0};
        for (const Level& level : levels_) {
            if (level.seen && level.seen->size() > spread.seen_keys) {
                spread.seen_keys = level.seen->size();
                spread.seen_largest_bucket = level.seen->largest_bucket();
            }
        }
        return spread;
    }

private:
    // The key at a tape index, and the key of the table at an index of it:
    // found anew at each look, so that a key decoded into the arena is
    // found where the arena is now.
    struct KeyAt {
        const TapeBuilder* builder;
        std::string_view operator()(std::uint32_t at) const { return builder->key_at(at); }
    };
    struct TableKey {
        const TapeBuilder* builder;
        std::string_view operator()(std::uint32_t id) const { return builder->table_key(id); }
    };

    struct Level {
        std::uint32_t at;         // tape index of the container's first word
        std::uint32_t keys_base;  // where its keys start in members_
        bool object;
        bool first = true;
        std::uint32_t count = 0;  // elements so far, for arrays
        std::uint32_t last_key = kNoKey;  // the key table's index of the last key, for objects
        std::uint32_t node = 0;           // where its keys so far lead, or kNoNode
        std::uint32_t inner_first = kNoNode;  // where the first key of the last object inside led
        std::unique_ptr<KeyIndex<KeyAt>> seen;  // its keys by tape index, once it has many
    };

    // A prefix of a key sequence: its last key and whether that key repeats
    // an earlier one of the prefix.
    struct Node {
        std::uint32_t key;
        std::uint32_t parent;
        std::uint32_t last_child = kNoNode;
        // Where the first key of the object last held by this node's key led:
        // records repeat the shapes of what they nest under the same keys.
        std::uint32_t inner_first = kNoNode;
        std::uint32_t shape = kNoShape;
        std::uint32_t depth;
        bool repeats;
    };

    // The tape is written in place, its room checked once per value: one
    // value and one key take at most this many words.
    static constexpr std::uint32_t kMostWordsPerStep = 8;

    void grow(std::size_t words) {
        auto& tape = v_.tape_;
        tape.resize(words);
        platform::prefer_huge_pages(tape.data(), tape.size() * sizeof(std::uint32_t));
        words_ = tape.data();
        room_ = static_cast<std::uint32_t>(tape.size());
    }

    void push(std::uint32_t w) { words_[used_++] = w; }

    bool value() {
        while (true) {
            if (room_ - used_ < kMostWordsPerStep) grow(std::size_t{room_} * 2);
            if (!one_value()) return false;
            // Close finished levels, then stand at the next value.
            while (true) {
                if (levels_.empty()) return true;
                Level& level = levels_.back();
                auto next = level.object ? r_.object_next(level.first) : r_.array_next(level.first);
                if (next == JsonReader::Next::Fail) return false;
                if (next == JsonReader::Next::End) {
                    close();
                    continue;
                }
                if (level.object) {
                    if (!member_key(level)) return false;
                } else {
                    ++level.count;
                }
                break;
            }
        }
    }

    void push_wide(Tag tag, std::uint64_t bits) {
        push(word(tag));
        push(static_cast<std::uint32_t>(bits));
        push(static_cast<std::uint32_t>(bits >> 32));
    }

    bool one_value() {
        int c = r_.peek_value();
        switch (c) {
            case -1: return r_.fail_peek("EOF while parsing a value");
            case 'n': r_.bump(); push(word(kNull)); return r_.ident("ull");
            case 't': r_.bump(); push(word(kTrue)); return r_.ident("rue");
            case 'f': r_.bump(); push(word(kFalse)); return r_.ident("alse");
            case '"': {
                std::string_view text;
                if (!r_.string(text)) return false;
                Value::Span span = place(text);
                bool arena = span.length_and_arena & kArenaFlag;
                push(word(arena ? kArenaString : kString, span.length_and_arena & ~kArenaFlag));
                push(span.offset);
                return true;
            }
            case '[':
            case '{': {
                if (!r_.open()) return false;
                std::uint32_t at = used_;
                push(word(c == '[' ? kArray : kObject));
                push(0);
                levels_.push_back(Level{at, static_cast<std::uint32_t>(members_.size()), c == '{', true, 0, kNoKey, 0, kNoNode, nullptr});
                return true;
            }
            default: break;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            Number n;
            if (!r_.number(n)) return false;
            // A float would silently drop the digits of an integer this long.
            if (n.wide_integer) return r_.fail_here("number out of range");
            switch (n.kind) {
                case Number::Kind::Unsigned:
                    if (n.u == 0 && c == '-') {
                        // "-0" keeps its sign: a small negative of magnitude 0.
                        push(word(kSmallNegative, 0));
                    } else if (n.u <= kPayloadMask) {
                        push(word(kSmallUnsigned, static_cast<std::uint32_t>(n.u)));
                    } else {
                        push_wide(kUnsigned, n.u);
                    }
                    break;
                case Number::Kind::Signed: {
                    std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(n.i);
                    if (magnitude <= kPayloadMask) {
                        push(word(kSmallNegative, static_cast<std::uint32_t>(magnitude)));
                    } else {
                        push_wide(kSigned, static_cast<std::uint64_t>(n.i));
                    }
                    break;
                }
                case Number::Kind::Float: push_wide(kFloat, std::bit_cast<std::uint64_t>(n.f)); break;
            }
            return true;
        }
        return r_.fail_peek("expected value");
    }

    // Where a string read by the reader lies: in place when it lies in the
    // text, else copied into the arena (it held escapes).
    Value::Span place(std::string_view text) {
        auto length = static_cast<std::uint32_t>(text.size());
        if (text.data() >= source_.data() && text.data() + text.size() <= source_.data() + source_.size()) {
            return {static_cast<std::uint32_t>(text.data() - source_.data()), length};
        }
        auto& arena = v_.arena_;
        if (arena.capacity() - arena.size() < text.size()) {
            // A decoded string is never longer than its text, so the rest of
            // the text bounds what is still to come: the arena is sized once
            // (only the pages it uses cost memory) and never copied as it
            // grows.
            arena.reserve(arena.size() + text.size() + (source_.size() - r_.offset()));
            platform::prefer_huge_pages(arena.data(), arena.capacity());
        }
        auto offset = static_cast<std::uint32_t>(arena.size());
        arena.append(text);
        return {offset, length | kArenaFlag};
    }

    std::string_view key_at(std::uint32_t index) const { return v_.string_in(index, source_); }
    std::string_view table_key(std::uint32_t id) const { return v_.span_in(v_.keys_[id], source_); }

    bool member_key(Level& level) {
        std::string_view read;
        if (!r_.string(read)) return false;
        // Taken apart and made again: a copy of the view as a whole, just
        // after the reader stored it in two halves, stalls the processor.
        ReadKey key(std::string_view(read.data(), read.size()));
        // The node this key most likely leads to: where it led last time
        // from the same prefix, or for a first key, in the last object held
        // by the same key sequence, else in the last object at the same place.
        std::uint32_t likely = kNoNode;
        Level* outer = levels_.size() > 1 ? &levels_[levels_.size() - 2] : nullptr;
        const bool held = outer && outer->object && outer->node != kNoNode;
        if (level.node == 0) {
            if (held) likely = nodes_[outer->node].inner_first;
            if (likely == kNoNode && outer) likely = outer->inner_first;
        } else if (level.node != kNoNode) {
            likely = nodes_[level.node].last_child;
        }
        std::uint32_t id = known_key(level, key, likely);
        if (level.node != kNoNode) {
            bool first = level.node == 0;
            if (id == kNoKey) {
                level.node = kNoNode;
            } else if (likely != kNoNode && nodes_[likely].key == id && nodes_[likely].parent == level.node) {
                level.node = likely;
            } else {
                level.node = step(level.node, id);
            }
            if (first && outer) {
                outer->inner_first = level.node;
                if (held) nodes_[outer->node].inner_first = level.node;
            }
        }
        if (refuse_) {
            bool repeated = level.node != kNoNode ? nodes_[level.node].repeats : seen_before(level, key, id);
            if (repeated) return r_.fail_here(fmt::format("duplicate key `{}`", key.text()));
        }
        members_.push_back(used_);
        push_key(level, key, id);
        if (level.seen) level.seen->add(members_.back(), key.hash());
        return r_.colon();
    }

    // The node one key further down from `node` when it is not the likely
    // one, or kNoNode once the sequence is too long or the tree too large.
    std::uint32_t step(std::uint32_t node, std::uint32_t id) {
        std::uint32_t depth = nodes_[node].depth + 1;
        if (depth > Value::kShapeMembers) return kNoNode;
        std::uint64_t edge = (static_cast<std::uint64_t>(node) << 32) | id;
        std::uint32_t child;
        if (auto known = children_.find(edge); known != children_.end()) {
            child = known->second;
        } else {
            if (nodes_.size() >= kNodeLimit) return kNoNode;
            bool repeats = false;
            for (std::uint32_t at = node; at != 0 && !repeats; at = nodes_[at].parent) repeats = nodes_[at].key == id;
            child = static_cast<std::uint32_t>(nodes_.size());
            nodes_.push_back(Node{id, node, kNoNode, kNoNode, kNoShape, depth, repeats});
            children_.emplace(edge, child);
        }
        nodes_[node].last_child = child;
        return child;
    }

    // The key table's index of `key`, or kNoKey. Records repeat their keys
    // in the same order, so the key that followed the object's previous key
    // last time is tried before the table is searched, and then the key last
    // found under the same mix of its bytes.
    std::uint32_t known_key(const Level& level, ReadKey& key, std::uint32_t likely) {
        std::uint32_t guess = likely != kNoNode ? nodes_[likely].key : follows_[level.last_key + 1];
        if (guess != kNoKey && same_text(table_key(guess), key.text())) return guess;
        return search_key(key);
    }

    // Kept out of line: most keys are found by the guess before it.
    [[gnu::noinline]] std::uint32_t search_key(ReadKey& key) {
        std::uint32_t* recent = recent_.place(key.text());
        if (recent && *recent != RecentKeys::kNone && same_text(table_key(*recent), key.text())) return *recent;
        std::uint32_t known = key_ids_.find(key);
        if (known == KeyIndex<TableKey>::kAbsent) return kNoKey;
        if (recent) *recent = known;
        return known;
    }

    void push_key(Level& level, ReadKey& key, std::uint32_t id) {
        if (id == kNoKey && !new_key(key, id)) return;
        push(word(kKey, id));
        follows_[level.last_key + 1] = id;
        level.last_key = id;
    }

    // A key not in the table: added to it, with its index in `id`, or else
    // pushed as a string.
    [[gnu::noinline]] bool new_key(ReadKey& key, std::uint32_t& id) {
        Value::Span span = place(key.text());
        // Only keys viewed in the text go into the table: its views stay
        // valid while the tape is built, where the arena may move.
        if (!(span.length_and_arena & kArenaFlag) && v_.keys_.size() < kKeyTableLimit) {
            id = static_cast<std::uint32_t>(v_.keys_.size());
            v_.keys_.push_back(span);
            follows_.push_back(kNoKey);
            key_ids_.add(id, key.hash());
            key_hashes_.push_back(key.hash());
            // Guessed from its next coming on: many keys come only once.
            recent_.fit(v_.keys_.size());
            return true;
        }
        bool arena = span.length_and_arena & kArenaFlag;
        push(word(arena ? kArenaString : kString, span.length_and_arena & ~kArenaFlag));
        push(span.offset);
        return false;
    }

    // Whether the object already has `key`, the key table's `id` or kNoKey.
    // A new key joins the object's table once it is on the tape.
    bool seen_before(Level& level, ReadKey& key, std::uint32_t id) {
        if (id != kNoKey) key.know_hash(key_hashes_[id]);
        if (level.seen) return level.seen->find(key) != KeyIndex<KeyAt>::kAbsent;
        for (std::size_t i = level.keys_base; i < members_.size(); ++i) {
            if (key_at(members_[i]) == key.text()) return true;
        }
        if (members_.size() - level.keys_base + 1 < kLinearKeySearch) return false;
        level.seen = std::make_unique<KeyIndex<KeyAt>>(KeyAt{this});
        for (std::size_t i = level.keys_base; i < members_.size(); ++i) level.seen->add(members_[i], hash_at(members_[i]));
        return false;
    }

    // The keyed hash of the key at a tape index: a key of the table was
    // hashed when it joined.
    std::uint64_t hash_at(std::uint32_t index) const {
        std::uint32_t w = v_.tape_[index];
        return tag_of(w) == kKey ? key_hashes_[w & kPayloadMask] : platform::keyed_hash(key_at(index));
    }

    void close() {
        Level& level = levels_.back();
        std::uint32_t* tape = words_;
        std::uint32_t end = used_;
        tape[level.at + 1] = end;
        if (!level.object) {
            tape[level.at] |= level.count;
        } else if (level.node != kNoNode) {
            std::uint32_t shape = shape_of(level);
            if (shape == kOrderedShape) {
                tape[level.at] |= static_cast<std::uint32_t>(members_.size() - level.keys_base) | Value::kInOrder;
            } else {
                tape[level.at] |= shape | Value::kShaped;
            }
            members_.resize(level.keys_base);
        } else {
            auto first = members_.begin() + level.keys_base;
            auto by_key = [&](std::uint32_t a, std::uint32_t b) { return key_at(a) < key_at(b); };
            auto not_before = [&](std::uint32_t a, std::uint32_t b) { return !by_key(a, b); };
            auto count = static_cast<std::uint32_t>(members_.end() - first);
            // Replies often list their keys in order already; then nothing
            // needs sorting when the members are visited.
            if (std::adjacent_find(first, members_.end(), not_before) == members_.end()) {
                tape[level.at] |= count | Value::kInOrder;
            } else {
                std::stable_sort(first, members_.end(), by_key);
                if (!refuse_) {
                    // Of equal keys, now adjacent in text order, the last one stays.
                    for (auto it = first; it + 1 != members_.end(); ++it) {
                        if (key_at(*it) != key_at(*(it + 1))) continue;
                        std::uint32_t& w = tape[*it];
                        w = tag_of(w) == kKey ? word(kDroppedKey) : word(kDroppedString);
                        --count;
                    }
                }
                tape[level.at] |= count;
            }
            members_.resize(level.keys_base);
        }
        levels_.pop_back();
    }

    // The shape of the closing object, worked out the first time its key
    // sequence closes: the ordinals of the members that stay (the last of
    // repeated keys), in ascending byte order of their keys.
    std::uint32_t shape_of(const Level& level) {
        Node& node = nodes_[level.node];
        if (node.shape != kNoShape) return node.shape;
        const std::uint32_t* keys = members_.data() + level.keys_base;
        auto count = static_cast<std::uint32_t>(members_.size() - level.keys_base);
        std::uint8_t order[Value::kShapeMembers];
        for (std::uint32_t i = 0; i < count; ++i) order[i] = static_cast<std::uint8_t>(i);
        std::stable_sort(order, order + count, [&](std::uint8_t a, std::uint8_t b) { return key_at(keys[a]) < key_at(keys[b]); });
        std::uint32_t kept = 0;
        bool in_order = true;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Of equal keys, now adjacent in text order, the last one stays.
            if (i + 1 < count && v_.tape_[keys[order[i]]] == v_.tape_[keys[order[i + 1]]]) continue;
            in_order = in_order && order[i] == kept;
            order[kept++] = order[i];
        }
        if (in_order && kept == count) return node.shape = kOrderedShape;
        node.shape = static_cast<std::uint32_t>(v_.shapes_.size());
        v_.shapes_.push_back(Value::Shape{count, kept, static_cast<std::uint32_t>(v_.order_.size())});
        v_.order_.insert(v_.order_.end(), order, order + kept);
        return node.shape;
    }

    Value& v_;
    // The tape's words, its size and the words written so far.
    std::uint32_t* words_ = nullptr;
    std::uint32_t room_ = 0;
    std::uint32_t used_ = 0;
    std::string_view source_;
    JsonReader r_;
    bool refuse_;
    std::vector<Level> levels_;
    // The tape indices of the keys of the open objects.
    std::vector<std::uint32_t> members_;
    // The table's keys lie in the text, where they stay while it lives.
    KeyIndex<TableKey> key_ids_{TableKey{this}};
    // The keyed hash of each key of the table, and the guesses by their bytes.
    std::vector<std::uint64_t> key_hashes_;
    RecentKeys recent_;
    // For each key of the table (and, first, the start of an object): the
    // key that came next the last time.
    std::vector<std::uint32_t> follows_{kNoKey};
    std::vector<Node> nodes_{Node{kNoKey, kNoNode, kNoNode, kNoNode, kNoShape, 0, false}};
    // The children of each node past its last one, by (node, key). The
    // pairs are our numbers, but the reply chooses which pairs appear: with
    // the library's hash (the number itself, taken modulo a bucket count
    // anyone can work out), a reply could put every edge in one bucket.
    struct EdgeHash {
        platform::WordHash mix;
        std::size_t operator()(std::uint64_t edge) const noexcept { return mix(edge); }
    };
    std::unordered_map<std::uint64_t, std::uint32_t, EdgeHash> children_;
};

std::uint32_t Value::next(std::uint32_t index) const {
    Tag tag = tag_of(tape_[index]);
    return tag >= kArray ? tape_[index + 1] : index + kWords[tag];
}

std::string_view Value::span_in(Span span, std::string_view text) const {
    const char* base = (span.length_and_arena & kArenaFlag) ? arena_.data() : text.data();
    return {base + span.offset, span.length_and_arena & ~kArenaFlag};
}

std::string_view Value::string_in(std::uint32_t index, std::string_view text) const {
    std::uint32_t w = tape_[index];
    if (tag_of(w) == kKey) return span_in(keys_[w & kPayloadMask], text);
    std::uint32_t arena = tag_of(w) == kArenaString ? kArenaFlag : 0;
    return span_in(Span{tape_[index + 1], (w & kPayloadMask) | arena}, text);
}

std::span<const std::uint32_t> Value::sorted_members(std::uint32_t object, MemberOrder& order) const {
    std::uint32_t header = tape_[object];
    if (header & kShaped) {
        const Shape& shape = shapes_[header & kCountMask];
        // Every key of a shaped object is a one-word key of the table.
        std::uint32_t keys[kShapeMembers];
        std::uint32_t at = object + 2;
        for (std::uint32_t i = 0; i < shape.members; ++i) {
            keys[i] = at;
            at = next(at + 1);
        }
        const std::uint8_t* ordinals = order_.data() + shape.order_at;
        for (std::uint32_t i = 0; i < shape.kept; ++i) order.inline_keys[i] = keys[ordinals[i]];
        return {order.inline_keys, shape.kept};
    }
    std::vector<std::uint32_t>& sorted = order.more;
    sorted.reserve(header & kCountMask);
    std::uint32_t end = tape_[object + 1];
    for (std::uint32_t at = object + 2; at < end;) {
        Tag tag = tag_of(tape_[at]);
        if (tag != kDroppedKey && tag != kDroppedString) sorted.push_back(at);
        at = next(next(at));
    }
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) { return string_at(a) < string_at(b); });
    return sorted;
}

Value::Kind Value::Ref::kind() const {
    switch (tag_of(value_->tape_[index_])) {
        case kNull: return Kind::Null;
        case kFalse:
        case kTrue: return Kind::Boolean;
        case kSmallUnsigned:
        case kUnsigned: return Kind::Unsigned;
        case kSmallNegative:
        case kSigned: return Kind::Signed;
        case kFloat: return Kind::Float;
        case kArray: return Kind::Array;
        case kObject: return Kind::Object;
        default: return Kind::String;
    }
}

namespace {

template <class Tape>
std::uint64_t wide(const Tape& tape, std::uint32_t index) {
    return tape[index + 1] | (static_cast<std::uint64_t>(tape[index + 2]) << 32);
}

}  // namespace

bool Value::Ref::boolean() const { return tag_of(value_->tape_[index_]) == kTrue; }

std::uint64_t Value::Ref::unsigned_value() const {
    std::uint32_t w = value_->tape_[index_];
    return tag_of(w) == kSmallUnsigned ? (w & kPayloadMask) : wide(value_->tape_, index_);
}

std::int64_t Value::Ref::signed_value() const {
    std::uint32_t w = value_->tape_[index_];
    if (tag_of(w) == kSmallNegative) return -static_cast<std::int64_t>(w & kPayloadMask);
    return static_cast<std::int64_t>(wide(value_->tape_, index_));
}

double Value::Ref::float_value() const { return std::bit_cast<double>(wide(value_->tape_, index_)); }

std::string_view Value::Ref::string() const { return value_->string_at(index_); }

std::size_t Value::Ref::size() const {
    std::uint32_t w = value_->tape_[index_];
    if (tag_of(w) != kObject) return w & kPayloadMask;
    return (w & kShaped) ? value_->shapes_[w & kCountMask].kept : (w & kCountMask);
}

detail::KeyTableSpread detail::key_table_spread(std::string_view text, RepeatedKeys repeated) {
    Value value;
    TapeBuilder builder(value, text, repeated);
    (void)builder.run();
    return builder.spread();
}

std::expected<Value, ReadError> read_compact_value(std::string&& text, RepeatedKeys repeated) {
    Value value;
    TapeBuilder builder(value, text, repeated);
    if (auto built = builder.run(); !built) return std::unexpected(std::move(built.error()));
    // Strings in the text are kept as offsets, so its buffer may move.
    value.text_ = std::move(text);
    return value;
}

std::uint32_t Value::write_at(output::JsonWriter& w, std::uint32_t index) const {
    std::uint32_t word = tape_[index];
    switch (tag_of(word)) {
        case kNull: w.null(); return index + 1;
        case kFalse: w.boolean(false); return index + 1;
        case kTrue: w.boolean(true); return index + 1;
        case kSmallUnsigned: w.u64(word & kPayloadMask); return index + 1;
        case kSmallNegative:
            if ((word & kPayloadMask) == 0) w.negative_zero();
            else w.i64(-static_cast<std::int64_t>(word & kPayloadMask));
            return index + 1;
        case kUnsigned: w.u64(wide(tape_, index)); return index + 3;
        case kSigned: w.i64(static_cast<std::int64_t>(wide(tape_, index))); return index + 3;
        case kFloat: w.f64(std::bit_cast<double>(wide(tape_, index))); return index + 3;
        // A string read in place held no escape, so it needs none.
        case kString: w.plain_string(string_at(index)); return index + 2;
        case kArray: {
            w.begin_array();
            std::uint32_t at = index + 2;
            for (std::uint32_t n = word & kPayloadMask; n > 0; --n) at = write_at(w, at);
            w.end_array();
            return tape_[index + 1];
        }
        case kObject: {
            // Keys of the table and strings read in place hold no escape.
            auto write_key = [&](std::uint32_t key) {
                std::uint32_t first = tape_[key];
                if (tag_of(first) == kKey) {
                    w.plain_key(span_in(keys_[first & kPayloadMask], text_));
                } else if (tag_of(first) == kArenaString) {
                    w.checked_key(string_at(key));
                } else {
                    w.plain_key(string_at(key));
                }
            };
            w.begin_object();
            if (word & kInOrder) {
                // Members in the order they lie: one walk forward, no key
                // dropped, so each key is one word or a two-word string.
                std::uint32_t at = index + 2;
                for (std::uint32_t n = word & kCountMask; n > 0; --n) {
                    write_key(at);
                    at = write_at(w, tag_of(tape_[at]) == kKey ? at + 1 : at + 2);
                }
            } else {
                visit_members(index, [&](std::uint32_t key, std::uint32_t member) {
                    write_key(key);
                    write_at(w, member);
                });
            }
            w.end_object();
            return tape_[index + 1];
        }
        default: w.checked_string(string_at(index)); return index + 2;
    }
}

void write(output::JsonWriter& w, Value::Ref value) { value.value_->write_at(w, value.index_); }

void write(output::JsonWriter& w, const Value& value) { write(w, value.root()); }

}  // namespace lmr::records
