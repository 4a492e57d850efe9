// Who the token belongs to (GET /v1/users/me), for `whoami` and `doctor`,
// and the page-trash body whose key follows the API version in use.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "error/cli_error.hpp"
#include "public_api/context.hpp"
#include "records/value.hpp"

namespace lmr::public_api {

// The reply of /v1/users/me as a JSON value.
Result<records::Value> fetch_current_user(const PublicApiContext& context);

// {"archived": true} before version 2026-03-11, {"in_trash": true} from it on.
nlohmann::json build_trash_body(std::string_view lumora_version);

}  // namespace lmr::public_api
