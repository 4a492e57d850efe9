// Shorthands of the record tests.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "records/record.hpp"

namespace lmr::records::testing {

// The record read from `json`; a failure fails the test.
template <class T>
T parse(std::string_view json) {
    auto r = read<T>(json);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : T{};
}

// "ok", or the message of the reading failure.
template <class T>
std::string outcome(std::string_view json) {
    auto r = read<T>(json);
    return r ? "ok" : r.error().message;
}

}  // namespace lmr::records::testing
