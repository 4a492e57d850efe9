// The texts of command-line declarations: names, help, value names. Nearly
// all are string literals, which are kept as views and cost nothing to
// declare; anything else is copied, so a declaration never dangles.
//
// A text is a view plus, for a copied text, the buffer it views: moving one
// (declarations are moved into place, often several times) copies two words.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace lmr::cli {

class Text {
public:
    Text() = default;
    // A string literal (static storage): kept as a view.
    template <std::size_t N>
    Text(const char (&literal)[N]) : view_(literal, N - 1) {}  // NOLINT(google-explicit-constructor)
    // Any other text: owned.
    Text(std::string_view text) { own(text); }                        // NOLINT(google-explicit-constructor)
    Text(const std::string& text) : Text(std::string_view(text)) {}  // NOLINT(google-explicit-constructor)

    Text(const Text& other) : view_(other.view_) {
        if (other.owned_) own(other.view_);
    }
    Text(Text&& other) noexcept : view_(std::exchange(other.view_, {})), owned_(std::move(other.owned_)) {}
    Text& operator=(Text other) noexcept {
        view_ = std::exchange(other.view_, {});
        owned_ = std::move(other.owned_);
        return *this;
    }
    ~Text() = default;

    // Text of static storage duration (a named constant), kept as a view.
    static Text borrowed(std::string_view static_text) {
        Text t;
        t.view_ = static_text;
        return t;
    }

    std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; }  // NOLINT(google-explicit-constructor)
    bool empty() const { return view_.empty(); }
    friend bool operator==(const Text& a, std::string_view b) { return a.view_ == b; }

private:
    void own(std::string_view text) {
        if (text.empty()) return;
        owned_ = std::make_unique_for_overwrite<char[]>(text.size());
        std::memcpy(owned_.get(), text.data(), text.size());
        view_ = std::string_view(owned_.get(), text.size());
    }

    std::string_view view_;
    std::unique_ptr<char[]> owned_;
};

}  // namespace lmr::cli
