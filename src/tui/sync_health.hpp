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
#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

// The widest cell a health word is drawn in: the STATUS column of the
// workers table.
inline constexpr std::size_t kHealthCellColumns = 10;
// The most bytes of a health word a row keeps, and of a task's status the
// reader keeps while reading: as far as a cut of the word to its cell reads
// (`fit_prefix`), so the cell is drawn alike from the whole word.
inline constexpr std::size_t kHealthWordKept = (kHealthCellColumns + 1) * kCutBytesPerColumn;
// A word cut to that bound (on a character boundary: three bytes short at
// most) is longer than every word the health compares with, so it can never
// pass for one of them.
static_assert(kHealthWordKept - 3 > std::string_view("warning").size());

// What a row keeps of a health word: its first kHealthWordKept bytes at
// most, cut on a character boundary.
std::string kept_health_word(std::string_view word);

// The health word of one worker from its sync tasks: none without enabled
// tasks; "error", else "warning", else "healthy" when all are, else the
// first enabled task's status.
std::optional<std::string> summarize_sync_health(const std::vector<records::SyncTaskStatus>& tasks);

// That word, worked out task by task in reply order: only what it needs of
// the tasks so far is kept, and of a status no more than a row keeps.
class SyncHealthFold {
public:
    // A task's status, or its start when `whole` is false.
    void add(std::string_view status, bool whole, bool disabled);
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
// not healthy, and the first enabled task's status), then forgotten. Of a
// status no more than a row keeps is kept, the rest read over. A body that
// is no sync status has no health, as when it is decoded whole.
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
    // The bytes held for the status of the task under way: the reader's
    // and its listener's.
    std::size_t status_held() const;

private:
    class Tasks;
    std::unique_ptr<Tasks> tasks_;
    records::PieceReader reader_;
};

}  // namespace lmr::tui
