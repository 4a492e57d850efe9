// The Tabrix run functions in process: a memory console, the fake service
// behind a real client, and a scripted confirmation.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/service_fixture.hpp"
#include "commands/tabrix/run_support.hpp"

namespace lmr::commands::tabrix {

class TabrixRun : public api::ServiceTest {
protected:
    api::ApiClient api = client();
    int questions = 0;
    std::string last_question;
    bool answer = false;
    Confirm confirm = [this](const platform::ConfirmPrompt& prompt) -> Step<bool> {
        ++questions;
        last_question = prompt.prompt;
        return answer;
    };
    // Standard output and error piped, standard input not a terminal.
    TabrixServices services{console, api, confirm};
    // All three on a terminal.
    output::StringSink tty_out{true};
    output::StringSink tty_err{true};
    output::Console tty{tty_out, tty_err, true, env};
    TabrixServices tty_services{tty, api, confirm};

    void reply(e2e::Reply r) { svc.on("POST", "/api/v3/tabrixCli", std::move(r)); }
    void replies(std::vector<e2e::Reply> r) { svc.on_sequence("POST", "/api/v3/tabrixCli", std::move(r)); }
    std::vector<std::string> bodies() {
        std::vector<std::string> out;
        for (auto& r : svc.requests_to("/api/v3/tabrixCli")) out.push_back(r.body);
        return out;
    }
    std::string operation_type(const std::string& body) { return nlohmann::json::parse(body)["operation"]["type"]; }
};

}  // namespace lmr::commands::tabrix
