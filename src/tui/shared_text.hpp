// A text from the service held once, where its reply put it, and shared by
// whatever refers to it: the selection, the screens, the requests under way
// and their keys. An ID is a text like any other and may be megabytes long,
// so passing one on must cost a reference count, not a copy of its bytes.
//
// A text carries a hash of all its bytes, taken once when it is made: the
// maps and sets keyed by IDs use it, and so never read an ID again to look
// it up. Make a text once where its record arrives and copy it from there;
// making another from the same record reads the whole text again.
//
// The hash is the program's keyed hash of outside text
// (`platform/keyed_hash`): a service cannot send IDs built to share it, so
// IDs meet in a bucket no more often than distinct ones do by chance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "platform/keyed_hash.hpp"

namespace lmr::tui {

// The hash a SharedText of `text` carries.
inline std::size_t text_hash(std::string_view text) { return platform::keyed_hash(text); }

class SharedText {
public:
    SharedText() : hash_(text_hash({})) {}
    // A literal is ours and short: taken as it is, for convenience.
    SharedText(const char* text) : SharedText(std::string(text)) {}
    // Takes the text over (its bytes move, they are not copied); an lvalue
    // must be copied on purpose, so it is never copied by accident.
    explicit SharedText(std::string&& text) : text_(std::make_shared<const std::string>(std::move(text))), hash_(text_hash(*text_)) {}
    explicit SharedText(const std::string& text) = delete;
    // The member `text` of a record that `owner` holds: the record stays for
    // as long as this text does.
    template <class Owner>
    SharedText(const std::shared_ptr<const Owner>& owner, const std::string& text) : text_(owner, &text), hash_(text_hash(text)) {}

    // A copy of a text that is not shared yet, made on purpose.
    static SharedText copy_of(std::string_view text) { return SharedText(std::string(text)); }

    const std::string& str() const { return text_ ? *text_ : no_text(); }
    std::string_view view() const { return str(); }
    operator std::string_view() const { return view(); }
    std::size_t hash() const { return hash_; }

    // Whether `text` is the very string this refers to: then they are equal
    // without a byte being compared.
    bool refers_to(const std::string& text) const { return text_.get() == &text; }

    // Texts of different hashes differ, and texts of one storage are equal,
    // without a byte being read: only texts alike in hash and apart in
    // storage are compared byte for byte.
    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.hash_ == b.hash_ && (a.text_ == b.text_ || a.view() == b.view());
    }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.refers_to(b) || a.view() == b; }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

private:
    static const std::string& no_text() {
        static const std::string kEmpty;
        return kEmpty;
    }

    std::shared_ptr<const std::string> text_;
    std::size_t hash_;
};

// A text's carried hash; a plain text, looked up as it is, is hashed whole.
struct SharedTextHash {
    using is_transparent = void;
    std::size_t operator()(const SharedText& text) const { return text.hash(); }
    std::size_t operator()(std::string_view text) const { return text_hash(text); }
    std::size_t operator()(const char* text) const { return text_hash(text); }
};

struct SharedTextEqual {
    using is_transparent = void;
    bool operator()(const SharedText& a, const SharedText& b) const { return a == b; }
    bool operator()(const SharedText& a, const std::string& b) const { return a == b; }
    bool operator()(const std::string& a, const SharedText& b) const { return b == a; }
    bool operator()(const SharedText& a, const char* b) const { return a == b; }
    bool operator()(const char* a, const SharedText& b) const { return b == a; }
};

}  // namespace lmr::tui
