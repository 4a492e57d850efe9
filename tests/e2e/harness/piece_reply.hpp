// Replies that the fake service sends in pieces, each a chunk of its own
// after a pause, for clients that must handle a body as it arrives (a
// streamed run). Any route may answer with one.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_service.hpp"

namespace lmr::e2e {

// One piece: sent after `delay_ms`, and only once `ready()` holds (when
// given; checked every millisecond for up to 10 s), so that a test can see
// what the client did with the pieces before.
struct Piece {
    int delay_ms = 0;
    std::string bytes;
    std::function<bool()> ready{};
};

// A 200 reply of these pieces; `cut`: the connection is dropped after the
// last one, before the body's proper end.
Reply reply_in_pieces(std::vector<Piece> pieces, bool cut = false, std::string content_type = "application/x-ndjson");

// A 200 reply of `body` broken at each offset of `cuts` (ascending), each
// piece after `delay_ms`, so that the client takes them one at a time.
Reply reply_cut_at(std::string_view body, const std::vector<std::size_t>& cuts, std::string content_type, int delay_ms = 5);

}  // namespace lmr::e2e
