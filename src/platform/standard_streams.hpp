// Descriptors 0, 1 and 2 are the standard streams only as long as nothing
// else takes their numbers. When the program is started with one of them
// closed, the next file, socket or pipe it opens gets that number, and
// output meant for the stream lands in it (a library's internal socket, a
// file being written) and is reported as written.
#pragma once

namespace lmr::platform {

// Holds each of descriptors 0, 1 and 2 that is closed with a descriptor that
// keeps its meaning: standard input cannot be read from it and standard
// output and error cannot be written to it, so each use fails as on a
// closed stream ("Bad file descriptor"). The holders are closed in child
// processes, which see the streams closed as this process got them. Call
// first thing, before anything opens a descriptor.
void hold_closed_standard_streams();

}  // namespace lmr::platform
