#include "tui/sync_health.hpp"

#include <utility>

namespace lmr::tui {

void SyncHealthFold::add(std::string status, bool disabled) {
    if (disabled) return;
    if (status == "error") {
        any_error_ = true;
    } else if (status == "warning") {
        any_warning_ = true;
    } else if (status != "healthy") {
        all_healthy_ = false;
    }
    if (!first_enabled_) first_enabled_ = std::move(status);
}

std::optional<std::string> SyncHealthFold::health() const {
    if (!first_enabled_) return std::nullopt;
    if (any_error_) return "error";
    if (any_warning_) return "warning";
    if (all_healthy_) return "healthy";
    return first_enabled_;
}

std::optional<std::string> summarize_sync_health(const std::vector<records::SyncTaskStatus>& tasks) {
    SyncHealthFold fold;
    for (const auto& task : tasks) fold.add(task.status, task.disabled);
    return fold.health();
}

// Each task's `disabled` and `status` as they come, folded into the word
// once the task has ended (either may come first).
class SyncHealthReader::Tasks final : public records::PieceListener {
public:
    bool wants(const records::detail::RecordTable& table, std::size_t field) override {
        return &table == &task_ && (field == status_field_ || field == disabled_field_);
    }

    void text(const records::detail::RecordTable&, std::size_t, std::string_view value) override { status_.assign(value); }

    void boolean(const records::detail::RecordTable&, std::size_t, bool value) override { disabled_ = value; }

    void record_end(const records::detail::RecordTable& table) override {
        if (&table != &task_) return;
        fold_.add(std::exchange(status_, {}), std::exchange(disabled_, false));
    }

    std::optional<std::string> health() const { return fold_.health(); }

private:
    const records::detail::RecordTable& task_ = records::detail::table_of<records::SyncTaskStatus>();
    const std::size_t status_field_ = records::field_index(task_, "status");
    const std::size_t disabled_field_ = records::field_index(task_, "disabled");
    // The task under way.
    std::string status_;
    bool disabled_ = false;
    SyncHealthFold fold_;
};

SyncHealthReader::SyncHealthReader()
    : tasks_(std::make_unique<Tasks>()), reader_(records::PieceReader::of<records::GetSyncStatusResponse>(*tasks_)) {}

SyncHealthReader::~SyncHealthReader() = default;

bool SyncHealthReader::take(std::string_view piece) { return reader_.feed(piece); }

std::expected<std::optional<std::string>, records::ReadError> SyncHealthReader::finish() {
    if (!reader_.finish()) return std::unexpected(reader_.error());
    return tasks_->health();
}

}  // namespace lmr::tui
