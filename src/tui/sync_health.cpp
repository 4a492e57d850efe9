/*
 * Reduces a worker's sync tasks to one health word, from decoded tasks or from the reply's body as
 * its pieces come. Both ways go through SyncHealthFold, so they rank statuses alike. When
 * streaming, `take` feeds the piece reader, which calls back into Tasks; Tasks gathers one task's
 * fields and folds them when its record ends, and `finish` gives the word only if the reader
 * accepts the end of the body.
 */
#include "tui/sync_health.hpp"

#include <utility>

namespace lmr::tui {

std::string kept_health_word(std::string_view word) { return std::string(byte_prefix(word, kHealthWordKept)); }

void SyncHealthFold::add(std::string_view status, bool whole, bool disabled) {
    if (disabled) return;
    // Only a whole status can be one of the words: a cut one is some other.
    if (!whole) {
        all_healthy_ = false;
    } else if (status == "error") {
        any_error_ = true;
    } else if (status == "warning") {
        any_warning_ = true;
    } else if (status != "healthy") {
        all_healthy_ = false;
    }
    // Set even when the status is empty, so its presence also tells `health` that an enabled task
    // was seen.
    if (!first_enabled_) first_enabled_ = kept_health_word(status);
}

std::optional<std::string> SyncHealthFold::health() const {
    if (!first_enabled_) return std::nullopt;
    if (any_error_) return "error";
    if (any_warning_) return "warning";
    // Errors and warnings leave all_healthy_ true, so this test must come after those two.
    if (all_healthy_) return "healthy";
    return first_enabled_;
}

std::optional<std::string> summarize_sync_health(const std::vector<records::SyncTaskStatus>& tasks) {
    SyncHealthFold fold;
    for (const auto& task : tasks) fold.add(task.status, true, task.disabled);
    return fold.health();
}

// Each task's `disabled` and `status` as they come, folded into the word
// once the task has ended (either may come first).
class SyncHealthReader::Tasks final : public records::PieceListener {
public:
    Tasks() { status_.reserve(kHealthWordKept); }

    bool wants(const records::detail::RecordTable& table, std::size_t field) override {
        return &table == &task_ && (field == status_field_ || field == disabled_field_);
    }

    std::size_t text_kept(const records::detail::RecordTable&, std::size_t) override { return kHealthWordKept; }

    void text(const records::detail::RecordTable&, std::size_t, std::string_view value, bool whole) override {
        status_.assign(value);
        status_whole_ = whole;
    }

    void boolean(const records::detail::RecordTable&, std::size_t, bool value) override { disabled_ = value; }

    void record_end(const records::detail::RecordTable& table) override {
        // The end of any other record must not fold: the fields as reset below would count as an
        // enabled task with an empty status.
        if (&table != &task_) return;
        fold_.add(status_, status_whole_, disabled_);
        // Back to the defaults, so that a task lacking a field does not inherit the one before it.
        status_.clear();
        status_whole_ = true;
        disabled_ = false;
    }

    std::optional<std::string> health() const { return fold_.health(); }
    std::size_t status_held() const { return status_.capacity(); }

private:
    const records::detail::RecordTable& task_ = records::detail::table_of<records::SyncTaskStatus>();
    const std::size_t status_field_ = records::field_index(task_, "status");
    const std::size_t disabled_field_ = records::field_index(task_, "disabled");
    // The task under way; its status's buffer serves the next task too.
    std::string status_;
    bool status_whole_ = true;
    bool disabled_ = false;
    SyncHealthFold fold_;
};

// The reader is given a reference to the listener, so tasks_ is declared before reader_: built
// first, destroyed last.
SyncHealthReader::SyncHealthReader()
    : tasks_(std::make_unique<Tasks>()), reader_(records::PieceReader::of<records::GetSyncStatusResponse>(*tasks_)) {}

// Defined here, where Tasks is complete: the unique_ptr could not delete it from the header.
SyncHealthReader::~SyncHealthReader() = default;

bool SyncHealthReader::take(std::string_view piece) { return reader_.feed(piece); }

std::size_t SyncHealthReader::status_held() const { return reader_.text_held() + tasks_->status_held(); }

std::expected<std::optional<std::string>, records::ReadError> SyncHealthReader::finish() {
    if (!reader_.finish()) return std::unexpected(reader_.error());
    return tasks_->health();
}

}  // namespace lmr::tui
