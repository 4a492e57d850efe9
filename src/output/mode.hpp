// The three ways a command prints its results.
#pragma once

#include <cstdint>

namespace lmr::output {

struct Console;

enum class OutputMode : std::uint8_t {
    Human = 0,  // aligned tables with upper-case headers, and text lines
    Plain = 1,  // one line per record, fields separated by a tab, no header
    Json = 2,   // the record as pretty-printed JSON
};

// `--json` wins over `--plain`; with neither, a terminal on standard output
// gets Human and anything else Plain.
OutputMode output_mode_from_flags(bool json, bool plain, bool stdout_is_terminal);
OutputMode output_mode_from_flags(bool json, bool plain, const Console& console);

}  // namespace lmr::output
