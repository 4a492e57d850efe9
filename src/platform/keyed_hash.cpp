#include "platform/keyed_hash.hpp"

#include <time.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/random_bytes.hpp"

namespace lmr::platform {

namespace {

struct HashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

HashKey draw_key() {
    std::array<unsigned char, 16> bytes{};
    if (fill_random(bytes)) {
        HashKey key;
        std::memcpy(&key.k0, bytes.data(), 8);
        std::memcpy(&key.k1, bytes.data() + 8, 8);
        return key;
    }
    // No random source at all (a sandbox that forbids getrandom and has no
    // /dev/urandom). The program still runs, keyed by what a sender cannot
    // see either: the clocks to the nanosecond, the process ID, and where the
    // address-space layout put the stack, the heap and this code. That is
    // weaker only against someone on this machine, who is not whom the key
    // keeps out; refusing to run over it would cost the user the tool and
    // gain nothing against a service.
    timespec real{}, since_boot{};
    ::clock_gettime(CLOCK_REALTIME, &real);
    ::clock_gettime(CLOCK_MONOTONIC, &since_boot);
    const auto heap = std::make_unique<char>();
    const std::uint64_t seen[] = {static_cast<std::uint64_t>(real.tv_sec),
                                  static_cast<std::uint64_t>(real.tv_nsec),
                                  static_cast<std::uint64_t>(since_boot.tv_sec),
                                  static_cast<std::uint64_t>(since_boot.tv_nsec),
                                  static_cast<std::uint64_t>(::getpid()),
                                  reinterpret_cast<std::uintptr_t>(&real),
                                  reinterpret_cast<std::uintptr_t>(heap.get()),
                                  reinterpret_cast<std::uintptr_t>(&draw_key)};
    const std::string_view text(reinterpret_cast<const char*>(seen), sizeof seen);
    return HashKey{siphash13(0, 0, text), siphash13(0, 1, text)};
}

// Drawn on the first hash, once a run. It stays in the process: no hash and
// no key is ever written out or sent, so nothing a sender sees tells it.
const HashKey& run_key() {
    static const HashKey key = draw_key();
    return key;
}

// The word mix's own key, drawn from the run's key once a run.
const HashKey& word_key() {
    static const HashKey key = [] {
        const HashKey& run = run_key();
        return HashKey{siphash13(run.k0, run.k1, "word mix, first"), siphash13(run.k0, run.k1, "word mix, second")};
    }();
    return key;
}

}  // namespace

WordHash::WordHash() : k0_(word_key().k0), k1_(word_key().k1) {}

std::uint64_t keyed_hash(std::string_view text) {
    const HashKey& key = run_key();
    return siphash13(key.k0, key.k1, text);
}

std::uint64_t keyed_hash(std::span<const std::uint64_t> words) {
    return keyed_hash(std::string_view(reinterpret_cast<const char*>(words.data()), words.size_bytes()));
}

TextDigest keyed_digest(std::string_view text) {
    const HashKey& key = run_key();
    return siphash13_128(key.k0, key.k1, text);
}

}  // namespace lmr::platform
