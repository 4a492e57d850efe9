// The size limits on outside data that the program holds whole, in one place.
// Whatever is held in memory is parsed or copied a few times over (a JSON
// value takes several times its text), so each limit keeps the peak of one
// run well under a gigabyte while staying far above any real document,
// reply or program of this service. Data that need not be held (a reply
// printed as it comes, a download, an archive entry) is streamed instead;
// where it lands on disk its limit only stops a bomb.
#pragma once

#include <cstdint>

namespace lmr::platform {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// One of the program's own files (configuration, tokens, caches, the OpenAPI
// document kept in the cache).
inline constexpr std::uint64_t kProgramFileLimit = 64 * kMiB;
// A reply body read whole (JSON to decode, a docs page, a checksum file).
inline constexpr std::uint64_t kHeldBodyLimit = 64 * kMiB;
// Text the user gives: standard input and the files named as input
// (`--data @file`, a filter or query file, a table declaration, a mapping).
inline constexpr std::uint64_t kInputLimit = 64 * kMiB;
// A file the user uploads, held while it is sent.
inline constexpr std::uint64_t kUploadLimit = 256 * kMiB;
// A download written to disk (a release archive, a skill's attachment) and
// the program taken out of it: a decompression bomb stops here.
inline constexpr std::uint64_t kDownloadLimit = 512 * kMiB;

}  // namespace lmr::platform
