// Prints the dashboard's hash of a fixed text in a process of its own, for
// the test that the hash's key is drawn afresh in each run.
#include <cstdio>

#include "tui/shared_text.hpp"

int main() {
    std::printf("%016zx\n", lmr::tui::text_hash("the same text in every run"));
    return 0;
}
