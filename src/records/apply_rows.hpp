// The reply to one batch of a Tabrix row import ("applyRows").
#pragma once

#include <cstdint>

#include "records/record.hpp"

namespace lmr::records {

struct ApplyRowsResponse {
    std::uint64_t accepted{};
    std::uint64_t upserted{};
    std::uint64_t deleted{};
};

template <> struct RecordDecl<ApplyRowsResponse> {
    static constexpr std::string_view name = "ApplyRowsResponse";
    static constexpr auto fields = std::tuple{
        field::required("accepted", &ApplyRowsResponse::accepted),
        field::required("upserted", &ApplyRowsResponse::upserted),
        field::required("deleted", &ApplyRowsResponse::deleted),
    };
};

}  // namespace lmr::records
