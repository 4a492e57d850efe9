// Removing a directory and everything below it from inside a signal handler,
// where nothing may allocate: directory descriptors opened with openat,
// entries read with getdents64 into buffers on the stack, removed with
// unlinkat. Links are removed, never followed.
#pragma once

namespace lmr::platform {

// Removes the directory `path` (absolute) with everything in it, as far as it
// can: a tree deeper than 64 levels keeps what lies below that. True when
// the directory is gone. Async-signal-safe.
bool remove_tree_signal_safe(const char* path);

}  // namespace lmr::platform
