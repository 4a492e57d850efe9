// What the fake service program answers without any script, so that a few
// commands can be tried by hand against it: one reply per route, each shaped
// like the record the command reads.
#pragma once

#include <string>
#include <vector>

#include "fake_service.hpp"

namespace lmr::e2e {

struct LocalRoute {
    std::string method;
    std::string path;
    std::string body;  // a JSON reply, status 200
};

// Every route the program answers.
const std::vector<LocalRoute>& local_service_routes();

// Scripts every route of `local_service_routes` on `service`.
void serve_local_routes(FakeService& service);

}  // namespace lmr::e2e
