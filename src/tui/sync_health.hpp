// The health word of a worker, shown in its row of the workers list, from
// the reply to its sync status.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/piece_reader.hpp"
#include "records/sync.hpp"

namespace lmr::tui {

// The health word of one worker from its sync tasks: none without enabled
// tasks; "error", else "warning", else "healthy" when all are, else the
// first enabled task's status.
std::optional<std::string> summarize_sync_health(const std::vector<records::SyncTaskStatus>& tasks);

// That word, worked out task by task in reply order: only what it needs of
// the tasks so far is kept.
class SyncHealthFold {
public:
    void add(std::string status, bool disabled);
    std::optional<std::string> health() const;

private:
    bool any_error_ = false;
    bool any_warning_ = false;
    bool all_healthy_ = true;
    std::optional<std::string> first_enabled_;
};

// The same health, read from the reply's body as its pieces come, never
// held: each task's `disabled` and `status` are looked at and folded into
// what the word needs (whether an enabled task is in error, in warning, or
// not healthy, and the first enabled task's status), then forgotten. A body
// that is no sync status has no health, as when it is decoded whole.
class SyncHealthReader {
public:
    SyncHealthReader();
    ~SyncHealthReader();
    SyncHealthReader(const SyncHealthReader&) = delete;
    SyncHealthReader& operator=(const SyncHealthReader&) = delete;

    // Takes the next piece of the body; false once it can be no sync status
    // (the rest need not come).
    bool take(std::string_view piece);
    // The body has ended: the health of the whole reply, or why it is no
    // sync status.
    std::expected<std::optional<std::string>, records::ReadError> finish();

private:
    class Tasks;
    std::unique_ptr<Tasks> tasks_;
    records::PieceReader reader_;
};

}  // namespace lmr::tui
