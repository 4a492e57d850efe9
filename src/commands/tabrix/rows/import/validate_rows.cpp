#include "commands/tabrix/rows/import/validate_rows.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "commands/tabrix/rows/import/csv_input.hpp"
#include "commands/tabrix/rows/import/row_block.hpp"

namespace lmr::commands::tabrix::import {

namespace {

// What every thread of one pass reads and none changes.
struct PassInput {
    const CsvSnapshot& snapshot;
    const std::vector<ColumnBinding>& bindings;
    std::vector<std::size_t> positions;
    FieldLimits limits;  // of every reader's fields
    const BatchBody& envelope;
    ValidationShape shape;
    // Rows the file is judged to hold, from the first block: the key set is
    // sized for them once rather than doubled as it fills.
    std::uint64_t expected_rows = 0;
};

void read_block(CsvReader& reader, RowBlock& block, std::uint64_t first, const PassInput& in) {
    fill_block(reader, block, first, in.positions, in.shape.block_rows, in.shape.block_bytes);
}

// The pass on the calling thread alone, from `block`, filled already.
Result<std::uint64_t> check_here(CsvReader& reader, const PassInput& in, RowBlock& block) {
    BlockChecker checker(in.bindings, in.positions, in.envelope);
    KeySet keys;
    keys.expect(in.expected_rows);
    while (true) {
        checker.check(block);
        if (auto added = add_block_keys(keys, block); !added) return fail(std::move(added.error()));
        if (block.last) return block.first + block.rows;
        read_block(reader, block, block.first + block.rows, in);
    }
}

// The blocks in flight and where each stands. Block n (counted from 0 in
// file order) lives in slot n % slots: the reader fills it once the
// consumer is done with block n - slots; workers claim blocks in order; the
// consumer adds their keys in order. Every hand-over goes through the one
// mutex, a few times a block.
class Pipeline {
public:
    Pipeline(const PassInput& in, std::vector<RowBlock>& ring) : in_(in), ring_(ring), checked_(ring.size(), false) {}
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    // Only after a failed start or an exception is anything left to stop.
    ~Pipeline() { stop_and_join(); }

    // Starts the workers and the consumer: false, with none left running,
    // when not even one worker and the consumer could be had.
    bool start() {
        try {
            while (workers_.size() < in_.shape.workers) workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
        }
        if (!workers_.empty()) {
            try {
                consumer_ = std::thread([this] { consume(); });
                return true;
            } catch (const std::system_error&) {
            }
        }
        stop_and_join();
        return false;
    }

    // Hands over block 0 (filled already by `reader`) and frames the
    // others, then waits for the threads to finish: the pass's outcome.
    Result<std::uint64_t> run(const CsvReader& reader) {
        RecordFramer framer([&](std::uint64_t from) { return in_.snapshot.source(from); }, reader.position());
        std::uint64_t next_row = ring_[0].rows;
        bool last = ring_[0].last;
        publish(0);
        for (std::uint64_t n = 1; !last; ++n) {
            {
                std::unique_lock lock(mutex_);
                reader_wait_.wait(lock, [&] { return stop_ || n < consumed_ + ring_.size(); });
                if (stop_) break;
            }
            RowBlock& block = slot(n);
            frame_block(framer, block, next_row, in_.positions, in_.limits, in_.shape.block_rows, in_.shape.block_bytes);
            next_row += block.rows;
            last = block.last;
            publish(n);
        }
        // The consumer always ends (at the last block or the first failure)
        // and then stops the workers.
        consumer_.join();
        stop_and_join();
        return std::move(*outcome_);
    }

private:
    RowBlock& slot(std::uint64_t n) { return ring_[n % ring_.size()]; }

    void publish(std::uint64_t n) {
        {
            std::lock_guard lock(mutex_);
            filled_ = n + 1;
        }
        worker_wait_.notify_one();
    }

    void work() {
        BlockChecker checker(in_.bindings, in_.positions, in_.envelope);
        std::unique_lock lock(mutex_);
        while (true) {
            worker_wait_.wait(lock, [&] { return stop_ || claimed_ < filled_; });
            if (stop_) return;
            const std::uint64_t n = claimed_++;
            RowBlock& block = slot(n);
            lock.unlock();
            checker.check(block);
            lock.lock();
            checked_[n % ring_.size()] = true;
            // Nothing after a failure is needed, and every block before it
            // was claimed already, so it will be checked.
            if (block.error) {
                stop_ = true;
                worker_wait_.notify_all();
                reader_wait_.notify_one();
            }
            consumer_wait_.notify_one();
        }
    }

    void consume() {
        KeySet keys;
        keys.expect(in_.expected_rows);
        std::unique_lock lock(mutex_);
        for (std::uint64_t n = 0;; ++n) {
            const std::size_t at = n % ring_.size();
            // A block nobody claimed after a stop is never checked: only
            // stop_and_join on an early way out gets here with one.
            consumer_wait_.wait(lock, [&] { return checked_[at] || (stop_ && n >= claimed_); });
            if (!checked_[at]) return;
            RowBlock& block = ring_[at];
            lock.unlock();
            auto added = add_block_keys(keys, block);
            lock.lock();
            checked_[at] = false;
            consumed_ = n + 1;
            if (!added || block.last) {
                outcome_ = added ? Result<std::uint64_t>(block.first + block.rows) : fail(std::move(added.error()));
                stop_ = true;
                worker_wait_.notify_all();
                reader_wait_.notify_one();
                return;
            }
            reader_wait_.notify_one();
        }
    }

    void stop_and_join() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        worker_wait_.notify_all();
        consumer_wait_.notify_all();
        if (consumer_.joinable()) consumer_.join();
        for (auto& worker : workers_) worker.join();
        workers_.clear();
    }

    const PassInput& in_;
    std::vector<RowBlock>& ring_;
    std::mutex mutex_;
    std::condition_variable reader_wait_;
    std::condition_variable worker_wait_;
    std::condition_variable consumer_wait_;
    std::vector<bool> checked_;    // per slot: its block is checked and not yet consumed
    std::uint64_t filled_ = 0;     // blocks handed to the workers
    std::uint64_t claimed_ = 0;    // blocks taken by a worker
    std::uint64_t consumed_ = 0;   // blocks whose keys were added
    bool stop_ = false;            // no more blocks are needed
    std::vector<std::thread> workers_;
    std::thread consumer_;
    std::optional<Result<std::uint64_t>> outcome_;
};

}  // namespace

CliError row_too_large(std::uint64_t index) {
    return CliError::api_message("CSV row " + std::to_string(index + 2) + " is too large for the 5 MiB TABRIX request limit.");
}

ValidationShape ValidationShape::for_this_machine() {
    const unsigned threads = std::thread::hardware_concurrency();
    ValidationShape shape;
    shape.workers = std::clamp<std::size_t>(threads > 1 ? threads - 1 : 1, 1, 6);
    return shape;
}

Result<std::uint64_t> validate_import_rows(const std::string& table_id, const CsvSnapshot& snapshot, const std::vector<ColumnBinding>& bindings,
                                           const ValidationShape& shape) {
    auto reader = open_csv_reader(snapshot);
    if (!reader) return fail(std::move(reader.error()));
    auto envelope = BatchBody::for_table(table_id);
    if (!envelope) return fail(std::move(envelope.error()));

    PassInput in{snapshot, bindings, bound_positions(bindings), field_limits(bindings), *envelope, shape};
    // A record with a huge field is read by this reader, or by one the
    // framer gives up to: neither holds more of the field than a row's
    // checks need.
    reader->limit_fields(in.limits.at, in.limits.past);
    // Each worker holds a block, the reader fills one and the consumer
    // reads one; the others let a slow block not hold everyone up.
    std::vector<RowBlock> ring(shape.workers == 0 ? 1 : 2 * shape.workers + 2);
    read_block(*reader, ring[0], 0, in);
    // A file whose first rows are much shorter than the rest would be
    // judged to hold far more: room made ahead is capped (a 32 MiB table),
    // beyond which the set grows as it fills.
    constexpr std::uint64_t kMostRowsSizedAhead = std::uint64_t{3} << 20;
    in.expected_rows = std::min(estimate_data_records(snapshot, *reader), kMostRowsSizedAhead);
    auto count = [&]() -> Result<std::uint64_t> {
        if (!ring[0].last && shape.workers > 0) {
            Pipeline pipeline(in, ring);
            if (pipeline.start()) return pipeline.run(*reader);
        }
        return check_here(*reader, in, ring[0]);
    }();
    if (count && *count == 0) return fail(CliError::api_message("CSV contains no data rows."));
    return count;
}

}  // namespace lmr::commands::tabrix::import
