// Prints the keyed hash and digest of a fixed text in a process of its own,
// for the test that the key is drawn afresh in each run.
#include <cstdio>

#include "platform/keyed_hash.hpp"

int main() {
    constexpr std::string_view kText = "the same text in every run";
    const auto digest = lmr::platform::keyed_digest(kText);
    std::printf("%016llx %016llx%016llx\n", static_cast<unsigned long long>(lmr::platform::keyed_hash(kText)),
                static_cast<unsigned long long>(digest.high), static_cast<unsigned long long>(digest.low));
    return 0;
}
