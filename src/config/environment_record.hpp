// How an Environment is read from and written to JSON records: by its text
// only, byte for byte (the command-line aliases are not accepted there).
#pragma once

#include "config/environment.hpp"
#include "records/record.hpp"

template <>
struct lmr::records::EnumDecl<lmr::config::Environment> {
    static constexpr auto wire = lmr::config::kEnvironmentNames;
};
