/*
 * Turns a dashboard request into a task that is polled until it gives one result.
 * make_tui_request_task() derives the key, the description and the label from the request, then
 * moves the request into make_job(), which picks the job for its kind. The first poll starts the
 * job, and polls give nothing until its call is ready; the job then shapes the reply or its error
 * into a FetchResult, to which the task adds the key and the time taken. The functions at the end
 * read an error text and a status back out of a finished result.
 */
#include "tui/requests.hpp"

#include <functional>

#include "api/typed_call.hpp"
#include "api/worker_calls.hpp"
#include "platform/keyed_hash.hpp"
#include "records/workers_requests.hpp"
#include "platform/limits.hpp"
#include "tui/activity_text.hpp"
#include "tui/log_reload.hpp"

namespace lmr::tui {

namespace {

// Joins several lambdas into one visitor for std::visit, which calls the one that fits the held
// kind. A kind that no lambda takes fails to compile, so a new request kind cannot be forgotten in
// the visits below.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::string_view type_word(CapabilityType type) { return records::wire_name(type); }

// The view points into the caller's text, which has to outlive what is built from it. No cursor
// and an empty cursor stay different.
std::optional<std::string_view> cursor_view(const std::optional<SharedText>& cursor) {
    if (!cursor) return std::nullopt;
    return cursor->view();
}

// Uses `result` up either way: the reply is moved out, or the error is moved into its report. The
// caller must not read it again.
template <class T>
Outcome<T> outcome_of(Result<T>& result) {
    if (!result) return std::unexpected(std::move(result.error()).to_report());
    return std::move(*result);
}

// The part of a reply a result keeps, or the failure's report.
template <class Reply, class Member>
auto member_outcome(Result<Reply>& reply, Member Reply::*member) -> Outcome<Member> {
    if (!reply) return std::unexpected(std::move(reply.error()).to_report());
    return std::move((*reply).*member);
}

// One step of a request: polls its call and, once the reply is here, gives
// the result or the next step.
class Job {
public:
    virtual ~Job() = default;
    // Comes once, before the first poll(): a job polled without it has no call and gives nothing.
    virtual void start() = 0;
    // Gives the result once. By then the job has let its call go, so a further poll finds nothing.
    virtual std::optional<FetchResult> poll() = 0;
};

// A request that one call answers. The starter makes the call, and the finisher turns its reply,
// or its error, into the result; both own what they need, as they run long after the job was made.
template <class Reply>
class CallJob : public Job {
public:
    using Starter = std::function<api::PendingCall<Reply>()>;
    using Finisher = std::function<std::optional<FetchResult>(Result<Reply>&)>;

    CallJob(Starter starter, Finisher finisher) : starter_(std::move(starter)), finisher_(std::move(finisher)) {}

    void start() override { call_.emplace(starter_()); }

    std::optional<FetchResult> poll() override {
        // Asked first, so that wait() is reached only with the reply there and a poll does not
        // hold up its caller.
        if (!call_ || !call_->ready()) return std::nullopt;
        auto reply = call_->wait();
        // Dropped before the finisher runs, so that no later poll can run it again on a reply
        // already moved from.
        call_.reset();
        return finisher_(reply);
    }

private:
    Starter starter_;
    Finisher finisher_;
    std::optional<api::PendingCall<Reply>> call_;
};

// An action, then the status of its worker's sync tasks: the task that the
// action touched as the service reports it afterwards.
template <class Reply>
class ActionJob : public Job {
public:
    using Make = std::function<FetchResult(Outcome<std::optional<records::SyncTaskStatus>>)>;

    ActionJob(const api::ApiClient& client, std::function<api::PendingCall<Reply>()> starter, SharedText worker_id, SharedText key,
              CapabilityType type, Make make)
        : client_(client), starter_(std::move(starter)), worker_id_(std::move(worker_id)), key_(std::move(key)), type_(type),
          make_(std::move(make)) {}

    void start() override { action_.emplace(starter_()); }

    std::optional<FetchResult> poll() override {
        // Holding action_ means the action is still awaited; once it is reset, status_ carries the
        // second half. A poll that sees the action end goes straight on to look at the status
        // call.
        if (action_) {
            if (!action_->ready()) return std::nullopt;
            auto done = action_->wait();
            action_.reset();
            // A failed action ends the job here, and no status is asked for.
            if (!done) return make_(std::unexpected(std::move(done.error()).to_report()));
            // Started only now, because a status read alongside the action could still show the
            // task as it was before.
            status_.emplace(start_status(client_, worker_id_));
        }
        if (!status_ || !status_->ready()) return std::nullopt;
        auto tasks = status_->wait();
        status_.reset();
        // A failed status fetch after a successful action is no failure.
        std::optional<records::SyncTaskStatus> task;
        // `task` stays empty both when the status could not be fetched and when no task fits; the
        // result does not tell the two apart.
        if (tasks) task = find_sync_task(std::move(tasks->sync_tasks), key_, type_);
        return make_(std::move(task));
    }

    // Does not depend on Reply, and is static so that make_job() can start the same call for a
    // plain status request.
    static api::PendingCall<records::GetSyncStatusResponse> start_status(const api::ApiClient& client, std::string_view worker_id) {
        return api::start_read_call<records::GetSyncStatusResponse>(client, "/api/v3/workersGetSyncStatus",
                                                                    records::WorkerIdRequest{worker_id}, "Failed to get sync status",
                                                                    "Failed to parse sync status response");
    }

private:
    // Held by reference in each job that keeps it, so the client has to outlive the jobs.
    const api::ApiClient& client_;
    std::function<api::PendingCall<Reply>()> starter_;
    SharedText worker_id_;
    SharedText key_;
    CapabilityType type_;
    Make make_;
    std::optional<api::PendingCall<Reply>> action_;
    std::optional<api::PendingCall<records::GetSyncStatusResponse>> status_;
};

using StatusJob = CallJob<records::GetSyncStatusResponse>;

// A health check: the worker's sync status read as it comes, of which only
// the health word is kept. A failure of any kind gives no health.
class HealthJob : public Job {
public:
    HealthJob(const api::ApiClient& client, TuiRequest::SyncHealth request) : client_(client), request_(std::move(request)) {}

    void start() override {
        // The lambda gets its own share of the reader, which therefore lives as long as the call
        // keeps the lambda, even if this job goes first.
        auto reader = reader_;
        call_.emplace(api::start_streamed_read_call(client_, "/api/v3/workersGetSyncStatus", records::WorkerIdRequest{request_.worker_id.view()},
                                                    "Failed to get sync status", "Failed to parse sync status response",
                                                    [reader](std::string_view piece) -> Step<void> {
                                                        // The reader answers only yes or no, while the call
                                                        // expects a Step, so a refusal is given words here.
                                                        // poll() drops them with the rest of the error.
                                                        if (reader->take(piece)) return {};
                                                        return std::unexpected(Cause("the reply is no sync status"));
                                                    }));
    }

    std::optional<FetchResult> poll() override {
        if (!call_ || !call_->ready()) return std::nullopt;
        auto ended = call_->wait();
        call_.reset();
        std::optional<std::string> health;
        // Health ends up empty in three ways: the call failed, finish() failed, or the reply was
        // read and had no health word. value_or() folds the last two into one.
        if (ended) health = reader_->finish().value_or(std::nullopt);
        // Moves the worker's id out of the request, which is fine only because the call was reset
        // above and this point is not reached twice.
        return FetchResult{FetchResult::SyncHealth{std::move(request_.worker_id), request_.row, std::move(health)}};
    }

private:
    const api::ApiClient& client_;
    TuiRequest::SyncHealth request_;
    std::shared_ptr<SyncHealthReader> reader_ = std::make_shared<SyncHealthReader>();
    std::optional<api::PendingCall<void>> call_;
};

// A run's logs, read as they come and compared with the ones the screen
// holds (tui/log_reload): a reload that brings the same text costs what
// reading it does.
class LogsJob : public Job {
public:
    // reload_ is built from request_.base, as the parameter has been moved from by then. Members
    // are initialised in the order they are declared, so request_ must stay declared before
    // reload_.
    LogsJob(const api::ApiClient& client, TuiRequest::RunLogs request)
        : client_(client), request_(std::move(request)), reload_(std::make_shared<LogReload>(request_.base, platform::kHeldBodyLimit)) {}

    void start() override {
        // A share for the lambda, so that poll() can drop the job's own without taking the reader
        // from a lambda that is still held.
        auto reload = reload_;
        // One run's logs are open at a time, and they may be megabytes: they
        // come through the large buffer, in few pieces.
        auto request = api::read_request(client_, "/api/v3/workersGetRunLogs", records::GetRunLogsRequest{request_.worker_id, request_.run_id});
        request.large_reply();
        call_.emplace(api::start_streamed_call(std::move(request), client_, "Failed to get run logs", std::string(kParseText),
                                               [reload](std::string_view piece) { return reload->take(piece); }, api::FailureBody::Worded));
    }

    std::optional<FetchResult> poll() override {
        if (!call_ || !call_->ready()) return std::nullopt;
        // Has to come before reload_ is dropped, since logs_of() asks it for the finished text.
        auto outcome = logs_of(call_->wait());
        call_.reset();
        // The reader and what it held go now, not with the task.
        reload_.reset();
        return FetchResult{FetchResult::RunLogs{std::move(request_.run_id), std::move(outcome)}};
    }

private:
    // Tells two failures apart: a call that failed reports its own error, while a body that ended
    // without being a whole run-logs reply is reported under the parse text, with the reader's
    // error as its cause. Only the second asks reload_ to finish.
    Outcome<ReloadedLog> logs_of(Result<void> ended) {
        if (!ended) return std::unexpected(std::move(ended.error()).to_report());
        auto logs = reload_->finish();
        if (!logs) return std::unexpected(CliError::http(std::string(kParseText), std::nullopt, api::decode_cause(logs.error())).to_report());
        return std::move(*logs);
    }

    static constexpr std::string_view kParseText = "Failed to parse get run logs response";

    const api::ApiClient& client_;
    TuiRequest::RunLogs request_;
    std::shared_ptr<LogReload> reload_;
    std::optional<api::PendingCall<void>> call_;
};

// Chooses the job by the request's kind. The outer lambdas run before this returns and may capture
// by reference; the ones handed to a job run later and so copy the request's fields with `[=]`.
std::unique_ptr<Job> make_job(const api::ApiClient& client, TuiRequest request) {
    // A pointer, because `[=]` on the reference would copy the whole client into each lambda. The
    // copied pointer still needs the client to outlive the job.
    const api::ApiClient* c = &client;
    // The reply type named here only serves to reach start_status(); it has no bearing on the call
    // made.
    auto status_call = [c](std::string_view worker_id) { return ActionJob<records::SyncForceRunResponse>::start_status(*c, worker_id); };
    return std::visit(
        Overloaded{
            [&](TuiRequest::SyncHealth r) -> std::unique_ptr<Job> { return std::make_unique<HealthJob>(client, std::move(r)); },
            [&](TuiRequest::Capabilities r) -> std::unique_ptr<Job> {
                return std::make_unique<CallJob<records::ListCapabilitiesResponse>>(
                    [=] { return api::start_list_capabilities(*c, r.worker_id); },
                    [=](Result<records::ListCapabilitiesResponse>& reply) {
                        // outcome_of() keeps the whole reply here, where the sync status, secrets
                        // and workers keep a single member of it.
                        return FetchResult{FetchResult::Capabilities{r.worker_id, outcome_of(reply)}};
                    });
            },
            [&](TuiRequest::SyncStatus r) -> std::unique_ptr<Job> {
                // Makes the same call as an action's second half, but here a failure is reported,
                // and all the tasks are kept instead of one.
                return std::make_unique<StatusJob>([=] { return status_call(r.worker_id); },
                                                   [=](Result<records::GetSyncStatusResponse>& reply) {
                                                       return FetchResult{FetchResult::SyncStatus{
                                                           r.worker_id, member_outcome(reply, &records::GetSyncStatusResponse::sync_tasks)}};
                                                   });
            },
            [&](TuiRequest::Runs r) -> std::unique_ptr<Job> {
                return std::make_unique<CallJob<records::ListRunsResponse>>(
                    [=] {
                        // The request's views point into this lambda's own copy of `r`. The job
                        // holds the lambda in starter_ for as long as it lives, so they stay good
                        // after the call has started.
                        return api::start_read_call<records::ListRunsResponse>(*c, "/api/v3/workersListRunsForWorker",
                                                                               records::ListRunsForWorkerRequest{r.worker_id, 100, cursor_view(r.cursor)},
                                                                               "Failed to list runs", "Failed to parse list runs response");
                    },
                    [=](Result<records::ListRunsResponse>& reply) {
                        // The last field tells a further page from the first: it is true when the
                        // request carried a cursor. The whole reply is kept, not only a member.
                        return FetchResult{FetchResult::Runs{r.worker_id, outcome_of(reply), r.cursor.has_value()}};
                    });
            },
            [&](TuiRequest::Secrets r) -> std::unique_ptr<Job> {
                return std::make_unique<CallJob<records::ListSecretsResponse>>(
                    [=] {
                        // The failure texts speak of environment variables where the endpoint, the
                        // key and the description say secrets; both mean the same list.
                        return api::start_read_call<records::ListSecretsResponse>(*c, "/api/v3/workersListSecrets",
                                                                                  records::WorkerIdRequest{r.worker_id.view()},
                                                                                  "Failed to list environment variables",
                                                                                  "Failed to parse list environment variables response");
                    },
                    [=](Result<records::ListSecretsResponse>& reply) {
                        return FetchResult{FetchResult::Secrets{r.worker_id, member_outcome(reply, &records::ListSecretsResponse::secrets)}};
                    });
            },
            [&](TuiRequest::OauthToken r) -> std::unique_ptr<Job> {
                return std::make_unique<CallJob<records::GetOauthTokenResponse>>(
                    [=] {
                        return api::start_read_call<records::GetOauthTokenResponse>(*c, "/api/v3/workersGetOauthToken",
                                                                                    records::WorkerOauthRequest{r.worker_id, r.capability_key},
                                                                                    "Failed to get OAuth token",
                                                                                    "Failed to parse get OAuth token response");
                    },
                    [=](Result<records::GetOauthTokenResponse>& reply) {
                        // Each outcome becomes a state of the token, so this result carries no
                        // ErrorReport, and failure_of() passes it by. An API error with status 404
                        // counts as an answer, not connected; the kind is checked as well, so a
                        // 404 on another kind of error is still a failure, told in the error's own
                        // words.
                        OauthTokenState state;
                        if (reply) {
                            // The access token itself is dropped here and never kept.
                            state.v = OauthTokenState::Connected{std::move(reply->expires_at)};
                        } else if (reply.error().kind() == CliError::Kind::Api && reply.error().status() == 404) {
                            state.v = OauthTokenState::NotConnected{};
                        } else {
                            state.v = OauthTokenState::Failed{reply.error().display()};
                        }
                        return FetchResult{FetchResult::OauthToken{r.worker_id, r.capability_key, std::move(state)}};
                    });
            },
            [&](TuiRequest::Workers) -> std::unique_ptr<Job> {
                return std::make_unique<CallJob<records::ListWorkersResponse>>(
                    [=] {
                        // The request has no fields and the finisher needs none of them, which is
                        // why it captures nothing.
                        return api::start_read_call<records::ListWorkersResponse>(*c, "/api/v3/workersListWorkers", records::EmptyRequest{},
                                                                                  "Failed to list workers",
                                                                                  "Failed to parse list workers response");
                    },
                    [](Result<records::ListWorkersResponse>& reply) {
                        return FetchResult{FetchResult::Workers{member_outcome(reply, &records::ListWorkersResponse::workers)}};
                    });
            },
            [&](TuiRequest::RunLogs r) -> std::unique_ptr<Job> { return std::make_unique<LogsJob>(client, std::move(r)); },
            [&](TuiRequest::TriggerSync r) -> std::unique_ptr<Job> {
                // The action's own reply counts only as success or failure. What the result
                // carries is the worker's sync task with this key and type, read afterwards, or
                // nothing where none was found.
                return std::make_unique<ActionJob<records::SyncForceRunResponse>>(
                    *c,
                    [=] {
                        // Changes something at the service, so it goes through start_call() and
                        // not through the start_read_call() of the loads.
                        return api::start_call<records::SyncForceRunResponse>(*c, "/api/v3/workersSyncForceRun",
                                                                              records::WorkerCapabilityRequest{r.worker_id, r.capability_key},
                                                                              "Failed to trigger sync", "Failed to parse trigger sync response");
                    },
                    r.worker_id, r.capability_key, r.capability_type,
                    [=](Outcome<std::optional<records::SyncTaskStatus>> outcome) {
                        return FetchResult{FetchResult::SyncTriggered{r.worker_id, std::move(outcome)}};
                    });
            },
            [&](TuiRequest::SetCapabilityPaused r) -> std::unique_ptr<Job> {
                return std::make_unique<ActionJob<records::UpdateCapabilityDisabledResponse>>(
                    *c,
                    [=] {
                        // The wire word serves twice, as the request's type and inside the failure
                        // text.
                        std::string_view type = type_word(r.capability_type);
                        return api::start_call<records::UpdateCapabilityDisabledResponse>(
                            *c, "/api/v3/workersUpdateCapabilityDisabled",
                            records::UpdateCapabilityDisabledRequest{r.worker_id, r.capability_key, type, r.paused},
                            "Unable to update " + std::string(type) + " capability", "Failed to parse update capability response");
                    },
                    r.worker_id, r.capability_key, r.capability_type,
                    [=](Outcome<std::optional<records::SyncTaskStatus>> outcome) {
                        // Carries the type and the wanted state along with the outcome, since the
                        // task inside may be empty even when the change succeeded.
                        return FetchResult{FetchResult::CapabilityToggled{r.worker_id, r.capability_type, r.paused, std::move(outcome)}};
                    });
            },
        },
        std::move(request.v));
}

// Times the request from its first poll to its result.
class TimingTask : public RequestTask {
public:
    TimingTask(TuiRequestKey key, std::optional<std::string> description, std::string_view label, std::unique_ptr<Job> job, const Clock& clock)
        : key_(std::move(key)), description_(std::move(description)), label_(label), job_(std::move(job)), clock_(clock) {}

    std::optional<CompletedRequest> poll() override {
        // The job is dropped with the result, so a task polled again gives nothing; its key and
        // description have been moved out by then.
        if (!job_) return std::nullopt;
        if (!started_) {
            // Read before start(), so the time that starting the call takes is counted too.
            // Setting it also marks the job as started, which keeps a second poll from sending the
            // request again.
            started_ = clock_.now();
            job_->start();
        }
        auto result = job_->poll();
        if (!result) return std::nullopt;
        job_.reset();
        // The time runs to the poll that finds the result, not to the reply's arrival: a reply
        // that is there after 300 ms but first polled at 350 ms counts as 350.
        return CompletedRequest{std::move(key_), std::move(*result), std::move(description_), clock_.now() - *started_, label_};
    }

private:
    TuiRequestKey key_;
    std::optional<std::string> description_;
    // Only a view, so the label must outlive the task; tui_request_label() gives string literals,
    // which do.
    std::string_view label_;
    std::unique_ptr<Job> job_;
    // Held by reference and read at the first and the last poll, so the clock has to outlive the
    // task.
    const Clock& clock_;
    std::optional<Instant> started_;
};

}  // namespace

std::size_t TuiRequestKeyHash::operator()(const TuiRequestKey& key) const {
    // The texts' carried hashes: a key of any length is hashed without a
    // byte of it being read. They are hashed again under the run's key, not
    // folded by a fixed rule, so two keys hash alike only where all their
    // texts' keyed hashes are equal, or by a chance no service can steer.
    // Whether a cursor is there is a word of its own: no key without one
    // stands for a key with one.
    const std::uint64_t words[] = {static_cast<std::uint64_t>(key.kind), key.cursor ? 1u : 0u, key.worker_id.hash(), key.detail.hash(),
                                   key.cursor ? key.cursor->hash() : 0u};
    // Each word has a fixed place, so a text as worker_id and the same text as detail make
    // different input. A cursor whose own hash is 0 gives 1 and 0 in the cursor's two places, no
    // cursor gives 0 and 0.
    return platform::keyed_hash(words);
}

std::optional<std::string> describe_tui_request(const TuiRequest& request) {
    // Each piece is read only as far as the kept description still has room.
    auto kept = [](std::initializer_list<std::string_view> pieces) -> std::optional<std::string> { return kept_description(pieces); };
    // Health checks and token lookups have no description, and their tasks complete without one.
    // Run logs are named by the run, the other worker loads by the worker, the actions by the
    // capability.
    return std::visit(Overloaded{
                          [](const TuiRequest::SyncHealth&) -> std::optional<std::string> { return std::nullopt; },
                          [&](const TuiRequest::Capabilities& r) { return kept({"Load capabilities (", r.worker_id, ")"}); },
                          [&](const TuiRequest::SyncStatus& r) { return kept({"Load sync status (", r.worker_id, ")"}); },
                          [&](const TuiRequest::Runs& r) { return kept({r.cursor ? "Load more runs (" : "Load runs (", r.worker_id, ")"}); },
                          [&](const TuiRequest::Secrets& r) { return kept({"Load secrets (", r.worker_id, ")"}); },
                          [](const TuiRequest::OauthToken&) -> std::optional<std::string> { return std::nullopt; },
                          [&](const TuiRequest::Workers&) { return kept({"Load workers"}); },
                          [&](const TuiRequest::RunLogs& r) { return kept({"Load run logs (", r.run_id, ")"}); },
                          [&](const TuiRequest::TriggerSync& r) {
                              return kept({"Trigger ", type_word(r.capability_type), " \"", r.capability_key, "\""});
                          },
                          [&](const TuiRequest::SetCapabilityPaused& r) {
                              // With paused false and a key of daily this reads Resume, the type's
                              // wire word, then daily in quotes.
                              return kept({r.paused ? "Pause " : "Resume ", type_word(r.capability_type), " \"", r.capability_key, "\""});
                          },
                      },
                      request.v);
}

// Two loads of the same thing get equal keys. Pages of one worker's runs differ by cursor, logs of
// two runs by detail, and a health check's row is left out, so the same worker in another row has
// the same key. Both actions get the default key, whatever they act on: it cannot tell one action
// from another.
TuiRequestKey tui_request_key(const TuiRequest& request) {
    using K = TuiRequestKey::Kind;
    return std::visit(Overloaded{
                          [](const TuiRequest::SyncHealth& r) { return TuiRequestKey{K::SyncHealth, r.worker_id, {}, {}}; },
                          [](const TuiRequest::Capabilities& r) { return TuiRequestKey{K::Capabilities, r.worker_id, {}, {}}; },
                          [](const TuiRequest::SyncStatus& r) { return TuiRequestKey{K::SyncStatus, r.worker_id, {}, {}}; },
                          [](const TuiRequest::Runs& r) { return TuiRequestKey{K::Runs, r.worker_id, {}, r.cursor}; },
                          [](const TuiRequest::Secrets& r) { return TuiRequestKey{K::Secrets, r.worker_id, {}, {}}; },
                          [](const TuiRequest::OauthToken& r) { return TuiRequestKey{K::OauthToken, r.worker_id, r.capability_key, {}}; },
                          [](const TuiRequest::Workers&) { return TuiRequestKey{K::Workers, {}, {}, {}}; },
                          [](const TuiRequest::RunLogs& r) { return TuiRequestKey{K::RunLogs, r.worker_id, r.run_id, {}}; },
                          [](const TuiRequest::TriggerSync&) { return TuiRequestKey{}; },
                          [](const TuiRequest::SetCapabilityPaused&) { return TuiRequestKey{}; },
                      },
                      request.v);
}

// A fixed word for the request's kind, not read from the call that is made. Kinds not named here
// count as loads, so a new action needs a line of its own.
std::string_view tui_request_label(const TuiRequest& request) {
    if (std::holds_alternative<TuiRequest::TriggerSync>(request.v)) return "POST";
    if (std::holds_alternative<TuiRequest::SetCapabilityPaused>(request.v)) return "PATCH";
    return "GET";
}

std::unique_ptr<RequestTask> make_tui_request_task(const api::ApiClient& client, TuiRequest request, const Clock& clock) {
    // All three are taken before the request is moved into make_job(). Reading it inside the call
    // below would not do, as the order in which arguments are evaluated is not fixed.
    auto description = describe_tui_request(request);
    auto key = tui_request_key(request);
    auto label = tui_request_label(request);
    return std::make_unique<TimingTask>(std::move(key), std::move(description), label, make_job(client, std::move(request)), clock);
}

// Needs both key and type to match, as one key may appear under different types. The first match
// wins and is moved out, leaving `tasks` fit only to be thrown away; an empty list gives nothing.
std::optional<records::SyncTaskStatus> find_sync_task(std::vector<records::SyncTaskStatus>&& tasks, std::string_view key,
                                                      CapabilityType type) {
    for (auto& task : tasks) {
        if (task.capability_key == key && task.capability_type == type) return std::move(task);
    }
    return std::nullopt;
}

namespace {

// The ErrorReport of a finished request, when it failed and its kind keeps one.
const ErrorReport* failure_of(const FetchResult& result) {
    // The pointer leads into `result` and is good only as long as that is. The generic lambda
    // takes the remaining kinds, so a new one needs an `outcome` member or a lambda of its own.
    return std::visit(Overloaded{
                          [](const FetchResult::SyncHealth&) -> const ErrorReport* { return nullptr; },
                          [](const FetchResult::OauthToken&) -> const ErrorReport* { return nullptr; },
                          [](const auto& r) -> const ErrorReport* { return r.outcome ? nullptr : &r.outcome.error(); },
                      },
                      result.v);
}

// Needed because a null from failure_of() means either success or a kind without a report. The two
// kinds named here must stay the same two that failure_of() answers with null.
bool keeps_report(const FetchResult& result) {
    return !std::holds_alternative<FetchResult::SyncHealth>(result.v) && !std::holds_alternative<FetchResult::OauthToken>(result.v);
}

}  // namespace

// The text is a view into the result's report and must not outlive it. A failed health check or
// token lookup gives nothing here, just as a success does.
std::optional<std::string_view> request_outcome_error_text(const FetchResult& result) {
    if (const ErrorReport* report = failure_of(result)) return std::string_view(report->message);
    return std::nullopt;
}

// A report with status 503 gives 503, and one without a status gives 0, so a failure that never
// got an answer still differs from a kind that keeps no report. The 200 stands for success in
// general; it is not the code the service sent.
std::optional<std::uint16_t> request_outcome_status(const FetchResult& result) {
    if (!keeps_report(result)) return std::nullopt;
    if (const ErrorReport* report = failure_of(result)) return report->status.value_or(0);
    return 200;
}

}  // namespace lmr::tui
