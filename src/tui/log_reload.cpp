/*
 * Reads a run-logs reply against the old text and ends with either that same text or a new one.
 * take() feeds the reader, which hands the decoded bytes to the listener's text_piece(); this
 * counts matching bytes until the first difference, then copies the shared ones into fresh memory
 * and appends the rest. finish() closes the reader before it asks the listener for the result,
 * since only a whole reply can tell a shorter text from an unfinished one.
 */
#include "tui/log_reload.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "records/workers.hpp"

namespace lmr::tui {

// The reply's `logs` as its decoded bytes come, against the old text.
class LogReload::Text final : public records::PieceListener {
public:
    Text(LogText base, std::size_t most) : base_(std::move(base)), most_(most) {}

    bool wants(const records::detail::RecordTable&, std::size_t) override { return true; }
    std::size_t text_kept(const records::detail::RecordTable&, std::size_t) override { return kStreamed; }
    void text(const records::detail::RecordTable&, std::size_t, std::string_view, bool) override {}
    void boolean(const records::detail::RecordTable&, std::size_t, bool) override {}
    void record_end(const records::detail::RecordTable&) override {}

    void text_piece(const records::detail::RecordTable&, std::size_t, std::string_view bytes) override {
        // The reader may go on decoding after a failure; take() sees it once the feed returns.
        if (failure_) return;
        if (!fresh_) {
            const std::string_view rest = base_.view().substr(matched_);
            // The piece may run past the old text. With an old text of 6 bytes, 4 of them matched,
            // a piece of 3 gives n = 2: even if those two agree, the third byte starts the new
            // text.
            const std::size_t n = std::min(bytes.size(), rest.size());
            if (n == bytes.size() && std::memcmp(bytes.data(), rest.data(), n) == 0) {
                matched_ += n;
                return;
            }
            const auto differ = std::mismatch(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), rest.begin());
            const auto same = static_cast<std::size_t>(differ.first - bytes.begin());
            matched_ += same;
            bytes.remove_prefix(same);
            // Copies matched_ bytes, so matched_ has to be brought up to date first.
            if (!start_fresh()) return;
        }
        if (!fresh_->append(bytes)) failure_ = Cause("the logs are longer than their reply");
    }

    const std::optional<Cause>& failure() const { return failure_; }

    std::optional<ReloadedLog> result() {
        if (!fresh_) {
            if (matched_ == base_.size()) return ReloadedLog{base_, base_, matched_};
            // A shorter text that the old one begins with.
            if (!start_fresh()) return std::nullopt;
        }
        fresh_->seal();
        auto owner = std::make_shared<const platform::MappedBytes>(std::move(*fresh_));
        // Taken once the bytes sit in their shared owner, and before `owner` itself is moved away.
        const std::string_view view = owner->view();
        return ReloadedLog{LogText(std::move(owner), view), base_, matched_};
    }

private:
    // The new text, beginning with the bytes both share.
    bool start_fresh() {
        // A text about as long as the old one, if that is long, is given
        // huge pages from its first byte.
        auto room = platform::MappedBytes::reserve(most_, base_.size() >= kLargeText);
        if (!room) {
            failure_ = std::move(room.error());
            return false;
        }
        fresh_.emplace(std::move(*room));
        (void)fresh_->append(base_.view().substr(0, matched_));
        return true;
    }

    // 2 * 1048576 = 2097152 bytes.
    static constexpr std::size_t kLargeText = std::size_t{2} << 20;

    LogText base_;
    std::size_t most_;
    std::size_t matched_ = 0;
    std::optional<platform::MappedBytes> fresh_;
    std::optional<Cause> failure_;
};

LogReload::LogReload(LogText base, std::size_t most)
    : text_(std::make_unique<Text>(std::move(base), most)), reader_(records::PieceReader::of<records::GetRunLogsResponse>(*text_)) {}

LogReload::~LogReload() = default;

Step<void> LogReload::take(std::string_view piece) {
    const bool fed = reader_.feed(piece);
    // Asked before `fed`, so that a lack of memory is not told as a malformed reply.
    if (text_->failure()) return std::unexpected(*text_->failure());
    if (!fed) return std::unexpected(Cause("the reply is no run logs").caused_by(Cause(reader_.error().message)));
    return {};
}

std::expected<ReloadedLog, records::ReadError> LogReload::finish() {
    if (!reader_.finish()) return std::unexpected(reader_.error());
    auto result = text_->result();
    if (!result) return std::unexpected(records::ReadError{text_->failure() ? text_->failure()->joined() : "no memory for the logs"});
    return std::move(*result);
}

}  // namespace lmr::tui
