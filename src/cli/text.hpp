// The texts of command-line declarations: names, help, value names. Nearly
// all are string literals, which are kept as views and cost nothing to
// declare; anything else is copied, so a declaration never dangles.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lmr::cli {

class Text {
public:
    Text() = default;
    // A string literal (static storage): kept as a view.
    template <std::size_t N>
    Text(const char (&literal)[N]) : view_(literal, N - 1) {}  // NOLINT(google-explicit-constructor)
    // Any other text: owned.
    Text(std::string text) : owned_(std::move(text)), is_owned_(true) {}  // NOLINT(google-explicit-constructor)
    Text(std::string_view text) : Text(std::string(text)) {}               // NOLINT(google-explicit-constructor)

    // Text of static storage duration (a named constant), kept as a view.
    static Text borrowed(std::string_view static_text) {
        Text t;
        t.view_ = static_text;
        return t;
    }

    std::string_view view() const { return is_owned_ ? std::string_view(owned_) : view_; }
    operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
    bool empty() const { return view().empty(); }
    friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

private:
    std::string_view view_;
    std::string owned_;
    bool is_owned_ = false;
};

}  // namespace lmr::cli
