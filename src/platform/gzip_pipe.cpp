/*
 * Runs a gzip encoder on a worker thread fed through a bounded queue. write() fills `current`,
 * which the worker never touches, and hand_over() moves each full block into `queued`.
 * compress_queued() encodes the blocks in order outside the lock and returns the emptied strings
 * through `spare`. finish() queues the partial last block, then joins the worker, which writes the
 * trailer once the queue is drained.
 */
#include "platform/gzip_pipe.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace lmr::platform {

namespace {

// Large enough that handing a block over costs nothing next to compressing
// it; with the queue's depth, the pipe holds at most about 1.5 MiB.
constexpr std::size_t kBlock = 256 * 1024;
// Six blocks can exist at once: four queued, one being filled and one being compressed, so 6 * 256
// KiB = 1.5 MiB.
constexpr std::size_t kQueued = 4;

}  // namespace

struct GzipPipe::State {
    explicit State(GzipEncoder encoder) : encoder(std::move(encoder)) {}

    GzipEncoder encoder;
    std::string current;  // filled by the caller

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queued;  // full blocks waiting to be compressed
    std::vector<std::string> spare;  // compressed blocks, for reuse
    bool closing = false;            // nothing more will be queued
    bool abandoned = false;          // stop without compressing the rest
    std::optional<Cause> failure;
    std::thread worker;

    void compress_queued() {
        for (;;) {
            std::string block;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !queued.empty() || closing || abandoned; });
                // Closing alone does not end the loop while blocks remain: they are compressed
                // first. Abandoning ends it at once.
                if (abandoned || queued.empty()) break;
                block = std::move(queued.front());
                queued.pop_front();
            }
            // Only this thread sets `failure`, so it can read it here without the lock. After a
            // failure the remaining blocks are taken out unencoded.
            Step<void> written = failure ? Step<void>() : encoder.write(block);
            {
                std::lock_guard lock(mutex);
                if (!written && !failure) failure = written.error();
                block.clear();
                spare.push_back(std::move(block));
            }
            changed.notify_all();
        }
        std::unique_lock lock(mutex);
        if (abandoned || failure) return;
        lock.unlock();
        Step<void> finished = encoder.finish();
        lock.lock();
        if (!finished) failure = finished.error();
    }

    // Queues the current block, waiting while the queue is full.
    Step<void> hand_over() {
        std::unique_lock lock(mutex);
        // A failure also ends the wait; `current` then stays as it was, still full if write()
        // called.
        changed.wait(lock, [&] { return queued.size() < kQueued || failure; });
        if (failure) return std::unexpected(*failure);
        queued.push_back(std::move(current));
        if (spare.empty()) {
            current = std::string();
            current.reserve(kBlock);
        } else {
            current = std::move(spare.back());
            spare.pop_back();
        }
        lock.unlock();
        changed.notify_all();
        return {};
    }

    void stop(bool abandon) {
        {
            std::lock_guard lock(mutex);
            closing = true;
            abandoned = abandon;
        }
        changed.notify_all();
        // The destructor calls this again after finish(); the worker is no longer joinable then,
        // so the second call does not join twice.
        if (worker.joinable()) worker.join();
    }
};

GzipPipe::GzipPipe(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipPipe::GzipPipe(GzipPipe&&) noexcept = default;

GzipPipe::~GzipPipe() {
    if (state_) state_->stop(true);
}

Step<GzipPipe> GzipPipe::start(int level, ByteSink sink) {
    auto encoder = GzipEncoder::create(level, std::move(sink));
    if (!encoder) return std::unexpected(encoder.error());
    auto state = std::make_unique<State>(std::move(*encoder));
    state->current.reserve(kBlock);
    try {
        // The thread holds a plain pointer to the State, which stays at its heap address when the
        // GzipPipe is moved.
        state->worker = std::thread([s = state.get()] { s->compress_queued(); });
    } catch (const std::system_error& e) {
        return std::unexpected(Cause("failed to start the compressing thread").caused_by(Cause(e.what())));
    }
    return GzipPipe(std::move(state));
}

Step<void> GzipPipe::write(std::string_view bytes) {
    State& s = *state_;
    while (!bytes.empty()) {
        // With 200 KiB gathered, a write of 100 KiB adds 56 KiB, hands the block over and starts
        // the next with 44 KiB. After a failure the block is still full, so n is 0 and hand_over()
        // reports the failure again.
        std::size_t n = std::min(kBlock - s.current.size(), bytes.size());
        s.current.append(bytes.data(), n);
        bytes.remove_prefix(n);
        if (s.current.size() == kBlock) {
            if (auto handed = s.hand_over(); !handed) return handed;
        }
    }
    return {};
}

Step<void> GzipPipe::finish() {
    State& s = *state_;
    if (!s.current.empty()) {
        if (auto handed = s.hand_over(); !handed) {
            s.stop(true);
            return handed;
        }
    }
    s.stop(false);
    // The join in stop() has ended the worker, so `failure` is final and needs no lock.
    if (s.failure) return std::unexpected(*s.failure);
    return {};
}

}  // namespace lmr::platform
