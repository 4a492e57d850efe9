/*
 * Turns the two flags and the terminal check into one mode; the Console overload only asks
 * standard output and passes the answer on.
 */
#include "output/mode.hpp"

#include "output/console.hpp"

namespace lmr::output {

OutputMode output_mode_from_flags(bool json, bool plain, bool stdout_is_terminal) {
    if (json) return OutputMode::Json;
    if (plain) return OutputMode::Plain;
    return stdout_is_terminal ? OutputMode::Human : OutputMode::Plain;
}

OutputMode output_mode_from_flags(bool json, bool plain, const Console& console) {
    return output_mode_from_flags(json, plain, console.out.is_terminal());
}

}  // namespace lmr::output
