// The reply of each login redemption poll: still pending, confirmed with the
// token and its workspace, or expired. Tagged on "status".
#pragma once

#include <string>
#include <variant>

#include "records/record.hpp"

namespace lmr::records {

struct LoginRedeemResponse {
    struct Pending {};
    struct Confirmed {
        std::string token;
        std::string space_id;
        std::string space_name;
    };
    struct Expired {};
    std::variant<Pending, Confirmed, Expired> value;
};

template <> struct RecordDecl<LoginRedeemResponse::Confirmed> {
    static constexpr std::string_view name = "LoginRedeemResponse::Confirmed";
    static constexpr auto fields = std::tuple{
        field::required("token", &LoginRedeemResponse::Confirmed::token),
        field::required("spaceId", &LoginRedeemResponse::Confirmed::space_id),
        field::required("spaceName", &LoginRedeemResponse::Confirmed::space_name),
    };
};

template <> struct TaggedDecl<LoginRedeemResponse> {
    static constexpr std::string_view name = "LoginRedeemResponse";
    static constexpr std::string_view tag = "status";
    static constexpr std::array<std::string_view, 3> wire = {"pending", "confirmed", "expired"};
    static constexpr auto value = &LoginRedeemResponse::value;
};

}  // namespace lmr::records
