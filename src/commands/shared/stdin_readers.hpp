// Input files a command reads that may each be named as standard input
// (`/dev/stdin`, `/dev/fd/0`, a FIFO or a file also redirected into it): one
// stream feeds one reader, so where two of them name it the command is
// refused before anything is read or sent.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace lmr::commands {

// One input file as given: `name` is how messages name it ("--mapping"),
// `path` is absent when the input was not given.
struct NamedInput {
    std::string_view name;
    std::optional<std::filesystem::path> path;
};

// Why two inputs cannot both be read: each named with its path as shown.
struct TwoStdinReaders {
    std::string message;
    std::string hint;
};

// The first two of `inputs` whose paths `is_stdin` says lead to standard
// input, or nothing when at most one does.
std::optional<TwoStdinReaders> two_stdin_readers(std::initializer_list<NamedInput> inputs,
                                                 const std::function<bool(const std::filesystem::path&)>& is_stdin);

}  // namespace lmr::commands
