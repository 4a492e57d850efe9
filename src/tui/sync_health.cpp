#include "tui/sync_health.hpp"

#include <algorithm>

namespace lmr::tui {

std::optional<std::string> summarize_sync_health(const std::vector<records::SyncTaskStatus>& tasks) {
    std::vector<const records::SyncTaskStatus*> enabled;
    for (const auto& t : tasks) {
        if (!t.disabled) enabled.push_back(&t);
    }
    if (enabled.empty()) return std::nullopt;
    auto any = [&](std::string_view status) {
        return std::any_of(enabled.begin(), enabled.end(), [&](const auto* t) { return t->status == status; });
    };
    if (any("error")) return "error";
    if (any("warning")) return "warning";
    if (std::all_of(enabled.begin(), enabled.end(), [](const auto* t) { return t->status == "healthy"; })) return "healthy";
    return enabled.front()->status;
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
        if (!disabled_) {
            if (status_ == "error") {
                any_error_ = true;
            } else if (status_ == "warning") {
                any_warning_ = true;
            } else if (status_ != "healthy") {
                all_healthy_ = false;
            }
            if (!first_enabled_) first_enabled_ = std::move(status_);
        }
        status_.clear();
        disabled_ = false;
    }

    std::optional<std::string> health() const {
        if (!first_enabled_) return std::nullopt;
        if (any_error_) return "error";
        if (any_warning_) return "warning";
        if (all_healthy_) return "healthy";
        return first_enabled_;
    }

private:
    const records::detail::RecordTable& task_ = records::detail::table_of<records::SyncTaskStatus>();
    const std::size_t status_field_ = records::field_index(task_, "status");
    const std::size_t disabled_field_ = records::field_index(task_, "disabled");
    // The task under way.
    std::string status_;
    bool disabled_ = false;
    // The tasks so far.
    bool any_error_ = false;
    bool any_warning_ = false;
    bool all_healthy_ = true;
    std::optional<std::string> first_enabled_;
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
