#include "output/styled_stderr.hpp"

#include <cstring>
#include <mutex>

#include "output/console.hpp"
#include "output/link_registry.hpp"
#include "output/style.hpp"
#include "output/visible_controls.hpp"

namespace lmr::output {

namespace {

constexpr std::string_view kLinkOpen = "\x1b]8;;";
constexpr std::string_view kTerminator = "\x1b\\";
constexpr std::string_view kLinkClose = "\x1b]8;;\x1b\\";

}  // namespace

StyledStderr open_styled_stderr(Console& console) {
    bool strip = !colour_enabled(console, true);
    return StyledStderr(console.err, strip, strip && supports_hyperlinks(console, true));
}

Step<void> StyledStderr::write_stream(std::string_view bytes) {
    if (bytes.empty()) return {};
    std::string_view text = bytes;
    if (strip_) {
        scratch_.clear();
        stripper_.strip(bytes, scratch_);
        text = scratch_;
        if (text.empty()) return {};
    }
    std::lock_guard guard(err_.lock());
    return err_.write(text);
}

Step<void> StyledStderr::write_all(std::string_view bytes) {
    if (!links_through_strip_) return write_stream(bytes);
    return write_with_links(bytes);
}

// Lets through exactly the registered plain links (ESC]8;;URL ESC\ URL
// ESC]8;; ESC\), one registration per occurrence; everything else goes
// through the stripping stream.
Step<void> StyledStderr::write_with_links(std::string_view bytes) {
    auto& registry = LinkRegistry::process();
    std::lock_guard registry_guard(registry.lock());
    std::size_t start = 0;
    std::size_t p = 0;
    // The first ESC\ after the last link opening looked at: it is also the
    // first after any later opening before it, so many openings cost one
    // search, not one each.
    std::size_t terminator_at = 0;
    bool searched = false;
    // Registrations are only used up here, under the lock: once none is
    // left, the rest of the bytes holds no link that may pass.
    while (p < bytes.size() && !registry.empty_locked()) {
        const void* hit = std::memchr(bytes.data() + p, 0x1B, bytes.size() - p);
        if (!hit) break;
        p = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
        if (bytes.substr(p, kLinkOpen.size()) != kLinkOpen) {
            ++p;
            continue;
        }
        std::size_t url_begin = p + kLinkOpen.size();
        if (!searched || url_begin > terminator_at) {
            terminator_at = bytes.find(kTerminator, url_begin);
            searched = true;
        }
        if (terminator_at == std::string_view::npos) break;  // no candidate can end from here on
        std::size_t k = terminator_at - url_begin;
        std::size_t text_begin = terminator_at + kTerminator.size();
        std::size_t total = 2 * k + kLinkOpen.size() + kTerminator.size() + kLinkClose.size();
        if (p + total > bytes.size() || bytes.substr(text_begin, k) != bytes.substr(url_begin, k) ||
            bytes.substr(text_begin + k, kLinkClose.size()) != kLinkClose ||
            !registry.take_locked(bytes.substr(p, total))) {
            ++p;
            continue;
        }
        if (auto r = write_stream(bytes.substr(start, p - start)); !r) return r;
        {
            std::lock_guard guard(err_.lock());
            if (auto r = err_.write(bytes.substr(p, total)); !r) return r;
        }
        p += total;
        start = p;
    }
    return write_stream(bytes.substr(start));
}

void append_success_line(std::string& out, std::string_view message) {
    append_styled(out, style::kGreen, "\u2714");
    out.append(" ").append(message).append("\n");
}

void append_warning_line(std::string& out, std::string_view message) {
    append_styled(out, style::kWarningLabel, "warning:");
    out.append(" ").append(message).append("\n");
}

void append_hint_line(std::string& out, std::string_view line) {
    out.append("  ");
    append_styled(out, style::kHintLabel, "hint:");
    out.append(" ");
    append_styled(out, style::kDimmed, line);
    out.append("\n");
}

void StyledStderr::write_success(std::string_view message) {
    std::string line;
    append_success_line(line, with_visible_controls(message));
    (void)write_all(line);
}

void StyledStderr::write_warning(std::string_view message) {
    std::string line;
    append_warning_line(line, with_visible_controls(message));
    (void)write_all(line);
}

void StyledStderr::write_hint(std::string_view line) {
    std::string text;
    append_hint_line(text, with_visible_controls(line));
    (void)write_all(text);
}

Step<void> StyledStderr::write_note(std::string_view line) {
    std::string text = with_visible_controls(line);
    text += '\n';
    return write_all(text);
}

}  // namespace lmr::output
