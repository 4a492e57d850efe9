#include "records/value.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

#include "output/json_writer.hpp"
#include "platform/huge_pages.hpp"

namespace lmr::records {

namespace {

enum Tag : std::uint64_t {
    kNull = 0,
    kFalse,
    kTrue,
    kSmallUnsigned,
    kSmallNegative,
    kUnsigned,
    kSigned,
    kFloat,
    kString,
    kLongString,
    kArray,
    kObject,
};

constexpr std::uint64_t kPayloadMask = (std::uint64_t{1} << 60) - 1;
constexpr std::uint64_t kArenaBit = std::uint64_t{1} << 59;
constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << 27) - 1;

constexpr std::uint64_t word(Tag tag, std::uint64_t payload = 0) { return (static_cast<std::uint64_t>(tag) << 60) | payload; }
constexpr Tag tag_of(std::uint64_t w) { return static_cast<Tag>(w >> 60); }

// Keys of a large object already seen, when repeated keys are refused; small
// objects are searched directly.
constexpr std::size_t kLinearKeySearch = 16;

}  // namespace

// Builds the tape of one text; iterative, so that nesting costs no stack
// beyond the reader's own depth limit.
class TapeBuilder {
public:
    // Strings are found in `source`, which becomes the value's text.
    TapeBuilder(Value& value, std::string_view source, RepeatedKeys repeated)
        : v_(value), source_(source), r_(source, Source::Text), refuse_(repeated == RepeatedKeys::Refuse) {}

    std::expected<void, ReadError> run() {
        // A text that the 32-bit offsets cannot address is far beyond every
        // body limit; it is refused rather than misread.
        if (source_.size() >= (std::uint64_t{1} << 32) - 1) return std::unexpected(ReadError{"value too large"});
        // Typical JSON takes well under one word per four bytes; untouched
        // reserved pages cost no memory, and denser text simply grows.
        v_.tape_.reserve(source_.size() / 4 + 16);
        v_.members_.reserve(source_.size() / 16 + 16);
        platform::prefer_huge_pages(v_.tape_.data(), v_.tape_.capacity() * sizeof(std::uint64_t));
        platform::prefer_huge_pages(v_.members_.data(), v_.members_.capacity() * sizeof(std::uint32_t));
        if (!value() || !r_.finish()) return std::unexpected(detail::to_read_error(r_));
        return {};
    }

private:
    struct Level {
        std::uint32_t at;         // tape index of the container's first word
        std::uint32_t keys_base;  // where its keys start in keys_
        bool object;
        bool first = true;
        std::uint64_t count = 0;  // elements so far, for arrays
        std::unique_ptr<std::unordered_set<std::string>> seen;
    };

    bool value() {
        while (true) {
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

    bool one_value() {
        int c = r_.peek_value();
        auto& tape = v_.tape_;
        switch (c) {
            case -1: return r_.fail_peek("EOF while parsing a value");
            case 'n': r_.bump(); tape.push_back(word(kNull)); return r_.ident("ull");
            case 't': r_.bump(); tape.push_back(word(kTrue)); return r_.ident("rue");
            case 'f': r_.bump(); tape.push_back(word(kFalse)); return r_.ident("alse");
            case '"': {
                std::string_view text;
                if (!r_.string(text)) return false;
                push_string(text);
                return true;
            }
            case '[':
            case '{': {
                if (!r_.open()) return false;
                auto at = static_cast<std::uint32_t>(tape.size());
                tape.push_back(word(c == '[' ? kArray : kObject));
                tape.push_back(0);
                levels_.push_back(Level{at, static_cast<std::uint32_t>(keys_.size()), c == '{', true, 0, nullptr});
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
                    if (n.u <= kPayloadMask) {
                        tape.push_back(word(kSmallUnsigned, n.u));
                    } else {
                        tape.push_back(word(kUnsigned));
                        tape.push_back(n.u);
                    }
                    break;
                case Number::Kind::Signed: {
                    std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(n.i);
                    if (magnitude <= kPayloadMask) {
                        tape.push_back(word(kSmallNegative, magnitude));
                    } else {
                        tape.push_back(word(kSigned));
                        tape.push_back(static_cast<std::uint64_t>(n.i));
                    }
                    break;
                }
                case Number::Kind::Float:
                    tape.push_back(word(kFloat));
                    tape.push_back(std::bit_cast<std::uint64_t>(n.f));
                    break;
            }
            return true;
        }
        return r_.fail_peek("expected value");
    }

    // A string read by the reader: in place when it lies in the text, else
    // copied into the arena (it held escapes).
    void push_string(std::string_view text) {
        std::uint64_t arena = 0;
        std::uint64_t offset;
        if (text.data() >= source_.data() && text.data() + text.size() <= source_.data() + source_.size()) {
            offset = static_cast<std::uint64_t>(text.data() - source_.data());
        } else {
            offset = v_.arena_.size();
            v_.arena_.append(text);
            arena = kArenaBit;
        }
        if (text.size() < kLengthMask) {
            v_.tape_.push_back(word(kString, arena | (static_cast<std::uint64_t>(text.size()) << 32) | offset));
        } else {
            v_.tape_.push_back(word(kLongString, arena | offset));
            v_.tape_.push_back(text.size());
        }
    }

    std::string_view key_at(std::uint32_t index) const { return v_.string_in(index, source_); }

    bool member_key(Level& level) {
        std::string_view key;
        if (!r_.string(key)) return false;
        if (refuse_ && seen_before(level, key)) return r_.fail_here(fmt::format("duplicate key `{}`", key));
        keys_.push_back(static_cast<std::uint32_t>(v_.tape_.size()));
        push_string(key);
        return r_.colon();
    }

    bool seen_before(Level& level, std::string_view key) {
        std::size_t count = keys_.size() - level.keys_base;
        if (!level.seen) {
            for (std::size_t i = level.keys_base; i < keys_.size(); ++i) {
                if (key_at(keys_[i]) == key) return true;
            }
            if (count + 1 < kLinearKeySearch) return false;
            level.seen = std::make_unique<std::unordered_set<std::string>>();
            for (std::size_t i = level.keys_base; i < keys_.size(); ++i) level.seen->emplace(key_at(keys_[i]));
            level.seen->emplace(key);
            return false;
        }
        return !level.seen->emplace(key).second;
    }

    void close() {
        Level& level = levels_.back();
        auto& tape = v_.tape_;
        auto end = static_cast<std::uint64_t>(tape.size());
        if (!level.object) {
            tape[level.at] |= level.count;
            tape[level.at + 1] = end;
        } else {
            auto first = keys_.begin() + level.keys_base;
            auto by_key = [&](std::uint32_t a, std::uint32_t b) { return key_at(a) < key_at(b); };
            // Replies often list their keys in order already.
            if (!std::is_sorted(first, keys_.end(), by_key)) std::stable_sort(first, keys_.end(), by_key);
            if (!refuse_) {
                // Of equal keys, now adjacent in text order, the last one stays.
                auto kept = first;
                for (auto it = first; it != keys_.end(); ++it) {
                    if (it + 1 != keys_.end() && key_at(*it) == key_at(*(it + 1))) continue;
                    *kept++ = *it;
                }
                keys_.erase(kept, keys_.end());
            }
            auto start = static_cast<std::uint64_t>(v_.members_.size());
            v_.members_.insert(v_.members_.end(), first, keys_.end());
            tape[level.at] |= static_cast<std::uint64_t>(keys_.end() - first);
            tape[level.at + 1] = (end << 32) | start;
            keys_.resize(level.keys_base);
        }
        levels_.pop_back();
    }

    Value& v_;
    std::string_view source_;
    JsonReader r_;
    bool refuse_;
    std::vector<Level> levels_;
    std::vector<std::uint32_t> keys_;
};

std::uint32_t Value::next(std::uint32_t index) const {
    std::uint64_t w = tape_[index];
    switch (tag_of(w)) {
        case kUnsigned:
        case kSigned:
        case kFloat:
        case kLongString: return index + 2;
        case kArray: return static_cast<std::uint32_t>(tape_[index + 1]);
        case kObject: return static_cast<std::uint32_t>(tape_[index + 1] >> 32);
        default: return index + 1;
    }
}

std::string_view Value::string_in(std::uint32_t index, std::string_view text) const {
    std::uint64_t w = tape_[index];
    std::size_t length = tag_of(w) == kLongString ? tape_[index + 1] : (w >> 32) & kLengthMask;
    const char* base = (w & kArenaBit) ? arena_.data() : text.data();
    return {base + (w & 0xFFFFFFFFu), length};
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
        case kString:
        case kLongString: return Kind::String;
        case kArray: return Kind::Array;
        default: return Kind::Object;
    }
}

bool Value::Ref::boolean() const { return tag_of(value_->tape_[index_]) == kTrue; }

std::uint64_t Value::Ref::unsigned_value() const {
    std::uint64_t w = value_->tape_[index_];
    return tag_of(w) == kSmallUnsigned ? (w & kPayloadMask) : value_->tape_[index_ + 1];
}

std::int64_t Value::Ref::signed_value() const {
    std::uint64_t w = value_->tape_[index_];
    if (tag_of(w) == kSmallNegative) return static_cast<std::int64_t>(0 - (w & kPayloadMask));
    return static_cast<std::int64_t>(value_->tape_[index_ + 1]);
}

double Value::Ref::float_value() const { return std::bit_cast<double>(value_->tape_[index_ + 1]); }

std::string_view Value::Ref::string() const { return value_->string_at(index_); }

std::size_t Value::Ref::size() const { return value_->tape_[index_] & kPayloadMask; }

std::uint32_t Value::Ref::member_start() const { return static_cast<std::uint32_t>(value_->tape_[index_ + 1] & 0xFFFFFFFFu); }

std::expected<Value, ReadError> read_compact_value(std::string&& text, RepeatedKeys repeated) {
    Value value;
    TapeBuilder builder(value, text, repeated);
    if (auto built = builder.run(); !built) return std::unexpected(std::move(built.error()));
    // Strings in the text are kept as offsets, so its buffer may move.
    value.text_ = std::move(text);
    return value;
}

void write(output::JsonWriter& w, Value::Ref value) {
    switch (value.kind()) {
        case Value::Kind::Null: w.null(); return;
        case Value::Kind::Boolean: w.boolean(value.boolean()); return;
        case Value::Kind::Unsigned: w.u64(value.unsigned_value()); return;
        case Value::Kind::Signed: w.i64(value.signed_value()); return;
        case Value::Kind::Float: w.f64(value.float_value()); return;
        case Value::Kind::String: w.checked_string(value.string()); return;
        case Value::Kind::Array:
            w.begin_array();
            value.for_each_element([&](Value::Ref element) { write(w, element); });
            w.end_array();
            return;
        case Value::Kind::Object:
            w.begin_object();
            value.for_each_member([&](std::string_view key, Value::Ref member) {
                w.checked_key(key);
                write(w, member);
            });
            w.end_object();
            return;
    }
}

void write(output::JsonWriter& w, const Value& value) { write(w, value.root()); }

}  // namespace lmr::records
