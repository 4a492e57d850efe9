// The in-process set-up of the commands that call the public API: the fake
// service as the base URL with a token, a console writing to strings without
// colour, the token store, and the data-source lookup inputs built on them.
#pragma once

#include "base/env.hpp"
#include "commands/datasources/resolution.hpp"
#include "config/token_store.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"

namespace lmr::testing {

struct PublicApiFixture {
    e2e::FakeService svc;
    output::StringSink out{false};
    output::StringSink err;
    MapEnv env{{"LUMORA_API_TOKEN", "tok"}, {"LUMORA_API_BASE_URL", svc.base_url()}, {"NO_COLOR", "1"}};
    output::Console console{out, err, false, env};
    config::TokenStore tokens{env};
    commands::datasources::LookupInputs inputs{console, tokens};
};

}  // namespace lmr::testing
