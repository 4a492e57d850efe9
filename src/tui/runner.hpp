// `lmr workers tui`: the worker dashboard from start to end. The services
// come in explicitly, so that the command can hand in the real terminal and
// service and tests their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "api/api_client.hpp"
#include "config/credentials.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "tui/app/state.hpp"
#include "tui/clock.hpp"
#include "tui/term/terminal.hpp"

namespace lmr::tui {

// Health loads of hundreds of workers share a few kept-alive connections:
// they send while fewer requests than this hold a place, and take all but
// one. The limit is ours alone, not the transfer layer's: a connection
// limit there would queue new requests behind connections that requests the
// service never answers keep open, where the lanes cannot see that they
// have stalled.
inline constexpr std::size_t kRequestsAtOnce = 8;
// Health checks the service leaves hanging keep their connections, up to
// this many beyond the places: a service that answers none of them holds
// at most 71 connections (a check reads its body as it comes, into no
// file), far below the usual 1,024 open files, and health goes on as far
// as the service lets it.
inline constexpr std::size_t kStalledChecksKept = 64;
// Under a lower soft open-files limit, the descriptors the stalled checks
// kept hold (each its connection) are at most a quarter of it, so that the
// user's loads always find descriptors; the limit is not raised (a raised
// one would pass to the programs the dashboard starts).
std::size_t stalled_checks_kept(std::uint64_t soft_open_files);

struct TuiServices {
    // Where the login warning goes (standard error).
    output::Console& console;
    const EnvVars& env;
    Terminal& terminal;
    const Clock& clock;
    Clipboard& clipboard;
    // Whether standard input and standard error are terminals.
    bool input_is_terminal = false;
    bool error_is_terminal = false;
    std::function<Result<config::ServiceCredentials>()> resolve_credentials;
    // The browser login, run when no workspace or token is stored.
    std::function<Result<void>()> run_login;
    std::function<api::ApiClient(const config::ServiceCredentials&)> make_client;
};

// Runs the dashboard until the user quits; the terminal is put back in every
// case it can be.
Result<void> run_workers_tui(TuiServices& services);

// The event loop alone, on a terminal already set up: draws, starts the
// queued requests, then handles one finished request, key or tick per pass,
// until the app quits. Requests still running at the end are dropped.
Result<void> run_dashboard_loop(TuiApp& app, Terminal& terminal, const api::ApiClient& client);

}  // namespace lmr::tui
