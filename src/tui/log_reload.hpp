// A run's logs read again. The reply's body is decoded as its pieces come
// and never held: its text is compared, as it is decoded, with the text the
// screen holds. While the two agree nothing is kept; a reply that brings the
// same text hands that very text back, having cost what reading it did. At
// the first byte that differs the new text is made, once, in memory mapped
// for it (the bytes both share copied over, the rest decoded into it), and
// is told with how much of it the old one shares, so that only what follows
// is looked at again.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/mapped_bytes.hpp"
#include "records/piece_reader.hpp"
#include "tui/log_text.hpp"

namespace lmr::tui {

class LogReload {
public:
    // Compares the reply with `base`; the new text may take up to `most`
    // bytes (the most a reply body may bring).
    LogReload(LogText base, std::size_t most);
    ~LogReload();
    LogReload(const LogReload&) = delete;
    LogReload& operator=(const LogReload&) = delete;

    // Takes the next piece of the body; fails once it can be no run-logs
    // reply (the rest need not come) or its new text finds no memory.
    Step<void> take(std::string_view piece);
    // The body has ended: the logs it brought, or why it is no run-logs reply.
    std::expected<ReloadedLog, records::ReadError> finish();

private:
    class Text;
    std::unique_ptr<Text> text_;
    records::PieceReader reader_;
};

}  // namespace lmr::tui
