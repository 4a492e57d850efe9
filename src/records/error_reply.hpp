// The service's error reply: the body of a refused internal API call.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"
#include "records/value.hpp"

namespace lmr::records {

struct LumoraApiErrorResponse {
    std::string name;     // compared byte for byte
    std::string message;
    std::optional<Value> client_data;  // absent and null alike; Tabrix details live here
};

template <> struct RecordDecl<LumoraApiErrorResponse> {
    static constexpr std::string_view name = "LumoraApiErrorResponse";
    static constexpr auto fields = std::tuple{
        field::required("name", &LumoraApiErrorResponse::name),
        field::required("message", &LumoraApiErrorResponse::message),
        field::optional("clientData", &LumoraApiErrorResponse::client_data),
    };
};

}  // namespace lmr::records
