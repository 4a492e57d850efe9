#include "commands/tabrix/import/unique_keys.hpp"

#include <bit>
#include <cstdint>

#include <fmt/format.h>

#include "output/json_writer.hpp"

namespace lmr::commands::tabrix::import {

namespace {

std::string number_text(double value) {
    if (value == 0) value = 0;  // -0 and 0 are one key
    return fmt::format("number:{:016x}", std::bit_cast<std::uint64_t>(value));
}

}  // namespace

nlohmann::json canonicalize_key_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_unsigned: return number_text(static_cast<double>(value.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_integer: return number_text(static_cast<double>(value.get<std::int64_t>()));
        case nlohmann::json::value_t::number_float: return number_text(value.get<double>());
        case nlohmann::json::value_t::array: {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& element : value) out.push_back(canonicalize_key_value(element));
            return out;
        }
        case nlohmann::json::value_t::object: {
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [k, v] : value.items()) out[k] = canonicalize_key_value(v);
            return out;
        }
        default: return value;
    }
}

Step<std::string> canonical_key_text(const nlohmann::json& key) {
    output::JsonWriter w(output::JsonWriter::Style::Compact);
    w.begin_array();
    for (const auto& [name, value] : key.items()) {
        w.begin_array();
        w.string(name);
        w.value(canonicalize_key_value(value));
        w.end_array();
    }
    w.end_array();
    return std::move(w).finish();
}

}  // namespace lmr::commands::tabrix::import
