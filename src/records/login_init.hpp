// The reply that opens a login session: what the user confirms in the browser.
#pragma once

#include <string>

#include "records/record.hpp"

namespace lmr::records {

struct LoginInitResponse {
    std::string session_id;         // redeemed by polling
    std::string verification_code;  // compared by the user in the browser
    std::string browser_url;        // the page to open
};

template <> struct RecordDecl<LoginInitResponse> {
    static constexpr std::string_view name = "LoginInitResponse";
    static constexpr auto fields = std::tuple{
        field::required("sessionId", &LoginInitResponse::session_id),
        field::required("verificationCode", &LoginInitResponse::verification_code),
        field::required("browserUrl", &LoginInitResponse::browser_url),
    };
};

}  // namespace lmr::records
