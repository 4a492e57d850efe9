/*
 * Checks whether two of a command's input files would both read standard input, without reading
 * either. It walks the inputs in the given order and stops at the second match, so with the first
 * and third matching, the message names those two.
 */
#include "commands/shared/stdin_readers.hpp"

#include <vector>

#include "output/visible_controls.hpp"

namespace lmr::commands {

std::optional<TwoStdinReaders> two_stdin_readers(std::initializer_list<NamedInput> inputs,
                                                 const std::function<bool(const std::filesystem::path&)>& is_stdin) {
    std::vector<std::string> readers;
    for (const NamedInput& input : inputs) {
        // The absent-path test must come first, as the call dereferences the path.
        if (!input.path || !is_stdin(*input.path)) continue;
        readers.push_back(std::string(input.name) + " " + output::shown_path(*input.path));
        if (readers.size() == 2) {
            return TwoStdinReaders{readers[0] + " and " + readers[1] + " both read standard input.",
                                   "Only one of them can read it; let the other name a file."};
        }
    }
    return std::nullopt;
}

}  // namespace lmr::commands
