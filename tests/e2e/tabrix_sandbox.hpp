// The set-up the Tabrix end-to-end tests share: the experiment on, the
// service at the fake's address, a default workspace with a stored token.
#pragma once

#include <string>

#include "fake_service.hpp"
#include "sandbox.hpp"

namespace lmr::e2e {

inline constexpr const char* kTabrixWorkspace = "11111111-2222-3333-4444-555555555555";

inline void prepare_tabrix_sandbox(Sandbox& sandbox, const FakeService& svc) {
    sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
    sandbox.env()["LMR_TEST_INSTALL_BASE_URL"] = svc.base_url() + "/lmr";
    sandbox.env()["NO_COLOR"] = "1";
    sandbox.env()["LUMORA_CLI_EXPERIMENTS"] = "tabrix";
    sandbox.write_file(sandbox.config_dir() / "config.json",
                       R"({"version":"1","defaultWorkspaceIds":{"prod":")" + std::string(kTabrixWorkspace) + R"("}})");
    sandbox.write_file(sandbox.config_dir() / "auth.json", R"({")" + std::string(kTabrixWorkspace) + R"(":"tok-1"})");
}

}  // namespace lmr::e2e
