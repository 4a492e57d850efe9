// Prints the keyed hash and digest of a fixed text and the word mix of a
// fixed word in a process of its own, for the test that the key is drawn
// afresh in each run.
#include <cstdio>

#include "platform/keyed_hash.hpp"

int main() {
    constexpr std::string_view kText = "the same text in every run";
    const auto digest = lmr::platform::keyed_digest(kText);
    const lmr::platform::WordHash mix;
    std::printf("%016llx %016llx%016llx %016llx\n", static_cast<unsigned long long>(lmr::platform::keyed_hash(kText)),
                static_cast<unsigned long long>(digest.high), static_cast<unsigned long long>(digest.low),
                static_cast<unsigned long long>(mix(42)));
    return 0;
}
