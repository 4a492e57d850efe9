/*
 * Keeps a fixed table of canned JSON replies and scripts each on a FakeService, so a route added
 * to the table is served with no other change.
 */
#include "local_service.hpp"

namespace lmr::e2e {

const std::vector<LocalRoute>& local_service_routes() {
    // Built on the first call; the returned reference stays valid afterwards.
    static const std::vector<LocalRoute> routes = {
        // `lmr workers list`
        {"POST", "/api/v3/workersListWorkers",
         R"({"workers":[{"workerId":"wrk_1","name":"hello","spaceId":"spc_1","createdAt":"2026-01-02T03:04:05Z",)"
         R"("updatedAt":"2026-01-02T03:04:05Z"}]})"},
        // `lmr whoami`
        {"GET", "/v1/users/me", R"({"object":"user","id":"usr_1","name":"Local User","type":"person"})"},
    };
    return routes;
}

void serve_local_routes(FakeService& service) {
    for (const auto& route : local_service_routes()) service.on(route.method, route.path, Reply::json(route.body));
}

}  // namespace lmr::e2e
