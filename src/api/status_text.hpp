// Reply statuses as the program prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lmr::api {

// The standard reason phrase of a status ("Not Found"), or nothing.
std::optional<std::string_view> reason_phrase(std::uint16_t status);

// The status for messages: "404 Not Found"; "599 <unknown status code>" for a
// code without a phrase.
std::string status_text(std::uint16_t status);

}  // namespace lmr::api
