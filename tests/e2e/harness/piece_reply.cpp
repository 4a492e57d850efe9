/*
 * Builds streamed replies whose timing lives in the before_piece hook: reply_cut_at slices a body,
 * and reply_in_pieces attaches the delays and conditions.
 */
#include "piece_reply.hpp"

#include <chrono>
#include <memory>
#include <thread>

namespace lmr::e2e {

Reply reply_in_pieces(std::vector<Piece> pieces, bool cut, std::string content_type) {
    std::vector<std::string> bytes;
    for (const Piece& piece : pieces) bytes.push_back(piece.bytes);
    // Copies of the reply share this one read-only list.
    auto timing = std::make_shared<const std::vector<Piece>>(std::move(pieces));
    Reply reply = Reply::streamed(std::move(bytes), [timing](std::size_t i) {
        const Piece& piece = (*timing)[i];
        if (piece.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(piece.delay_ms));
        // After 10000 waits the piece goes out even if ready() still says no.
        for (int waited = 0; piece.ready && !piece.ready() && waited < 10000; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    reply.content_type = std::move(content_type);
    reply.cut_after_pieces = cut;
    return reply;
}

Reply reply_cut_at(std::string_view body, const std::vector<std::size_t>& cuts, std::string content_type, int delay_ms) {
    std::vector<Piece> pieces;
    std::size_t from = 0;
    // Cuts {3, 5} of "abcdefg" give "abc", "de" and "fg"; the first goes without delay.
    for (std::size_t cut : cuts) {
        pieces.push_back({pieces.empty() ? 0 : delay_ms, std::string(body.substr(from, cut - from))});
        from = cut;
    }
    pieces.push_back({pieces.empty() ? 0 : delay_ms, std::string(body.substr(from))});
    return reply_in_pieces(std::move(pieces), false, std::move(content_type));
}

}  // namespace lmr::e2e
