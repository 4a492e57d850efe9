// A run's log text as the dashboard holds it: immutable once made, shared
// by the run-log screen and the reload that compares the service's next
// reply with it. A reload that brings the same text hands back this very
// text, so that "unchanged" is told without a byte compared again.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace lmr::tui {

class LogText {
public:
    LogText() = default;
    // Takes a text over (a failure's words, a text made in a test).
    explicit LogText(std::string text);
    // The bytes `text` views, kept alive by `owner`.
    LogText(std::shared_ptr<const void> owner, std::string_view text) : owner_(std::move(owner)), text_(text) {}

    std::string_view view() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }

    // Whether both are the one text made once: then they are equal without
    // a byte compared.
    bool same_as(const LogText& other) const {
        return owner_ == other.owner_ && text_.data() == other.text_.data() && text_.size() == other.text_.size();
    }

    friend bool operator==(const LogText& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const LogText& text);

private:
    std::shared_ptr<const void> owner_;
    std::string_view text_;
};

// What a reload of a log brought.
struct ReloadedLog {
    // The logs now: `base` itself when the reply brought the same text.
    LogText text;
    // The text the reply was compared with.
    LogText base;
    // How many first bytes of `text` are `base`'s.
    std::size_t kept = 0;
};

}  // namespace lmr::tui
