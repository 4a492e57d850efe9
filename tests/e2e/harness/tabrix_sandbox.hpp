// A sandbox for `lmr tabrix` runs: the fake service as the base URL, the
// experiment on, one workspace selected and its token stored.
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
    const std::string ws = kTabrixWorkspace;
    sandbox.write_file(sandbox.config_dir() / "config.json", R"({"version":"1","defaultWorkspaceIds":{"prod":")" + ws + R"("}})");
    sandbox.write_file(sandbox.config_dir() / "auth.json", R"({")" + ws + R"(":"tok-1"})");
}

}  // namespace lmr::e2e
