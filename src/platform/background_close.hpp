// Descriptors closed on a thread of their own.
//
// Closing the last descriptor of a large unlinked file makes the kernel free
// all of it there and then, waiting for any of its pages on their way to the
// disk: on a busy disk, most of a second for tens of MiB. A loop that must
// answer keys (the dashboard's, taking one body after another back from its
// file) hands such descriptors here instead.
#pragma once

namespace lmr::platform {

// Takes `fd` over and closes it soon, on the closing thread (started on
// first use); closes it at once where no thread can be started.
void close_in_background(int fd);

}  // namespace lmr::platform
