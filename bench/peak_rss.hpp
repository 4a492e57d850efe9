// The process's peak resident memory so far, in KiB, as the benches report it.
#pragma once

#include <sys/resource.h>

inline long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
