// A fake service and a console that writes to memory, with ApiClients that
// call the one through the other.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/api_client.hpp"
#include "fake_service.hpp"

namespace lmr::api {

class ServiceTest : public testing::Test {
protected:
    e2e::FakeService svc;
    output::StringSink out;
    output::StringSink err;
    MapEnv env;
    output::Console console{out, err, false, env};

    // A client of the fake service (or of `base` when given) with the token "tok-123".
    ApiClient client(bool verbose = false, bool unsafe = false, std::string base = {}) {
        return ApiClient::from_parts(console, base.empty() ? svc.base_url() : base, "tok-123", verbose, unsafe);
    }
};

}  // namespace lmr::api
