#include "piece_reply.hpp"

#include <map>
#include <memory>
#include <mutex>

namespace lmr::e2e {

namespace {

// The reply names its script by a number in a header the service reads and
// drops; the scripts live as long as the process, like the replies that
// routes keep.
constexpr char kScriptHeader[] = "x-fake-piece-script";

struct Scripts {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const PieceScript>> by_id;
};

Scripts& scripts() {
    static Scripts all;
    return all;
}

}  // namespace

Reply reply_in_pieces(std::vector<Piece> pieces, bool cut, std::string content_type) {
    Scripts& all = scripts();
    std::lock_guard hold(all.mutex);
    std::string id = std::to_string(all.by_id.size() + 1);
    all.by_id[id] = std::make_shared<const PieceScript>(PieceScript{std::move(pieces), cut});
    Reply reply{200, {}, std::move(content_type), {}};
    reply.headers.emplace(kScriptHeader, id);
    return reply;
}

const PieceScript* find_piece_script(const Reply& reply) {
    auto header = reply.headers.find(kScriptHeader);
    if (header == reply.headers.end()) return nullptr;
    Scripts& all = scripts();
    std::lock_guard hold(all.mutex);
    auto it = all.by_id.find(header->second);
    return it == all.by_id.end() ? nullptr : it->second.get();
}

}  // namespace lmr::e2e
