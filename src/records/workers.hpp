// The service's worker records: workers, runs and their logs, usage, database
// declarations, tools (functions), secrets, OAuth, and the template catalogue.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enums.hpp"
#include "records/record.hpp"
#include "records/value.hpp"

namespace lmr::records {

// One worker as the responses below hold it by value: listed, fetched, renamed, created, or shown
// with its usage. A field added here needs an entry in RecordDecl<Worker> too, and then reaches
// all of those responses.
struct Worker {
    std::string worker_id;
    std::string name;
    std::string space_id;
    // Both times stay as text; no type here parses them.
    std::string created_at;
    std::string updated_at;
    // The optional members keep an absent value apart from an empty string, so test for presence
    // before reading one.
    std::optional<std::string> updated_by_name;
    std::optional<std::string> app_id;
    std::optional<std::string> app_installation_id;
};

// Holds full Worker records rather than identifiers, so a listing carries the same fields as a
// single fetch.
struct ListWorkersResponse {
    std::vector<Worker> workers;
};

struct GetWorkerResponse {
    Worker worker;
};

// Adds no members. It is a type of its own so that it can have its own RecordDecl, and thus its
// own record name, while code that takes a GetWorkerResponse accepts it as well.
struct RenameWorkerResponse : GetWorkerResponse {};

// A target address with the named text fields that go with it. The map holds one value per name
// and iterates in byte order of the names, not in the order they arrived.
struct WorkerArtifactUpload {
    std::string url;
    std::map<std::string, std::string> fields;
};

// The url and fields at the top level have the same form as a WorkerArtifactUpload but lie flat
// beside the worker; only the manifest's pair is nested in an object of its own.
struct CreateWorkerResponse {
    Worker worker;
    std::string url;
    std::map<std::string, std::string> fields;
    std::optional<WorkerArtifactUpload> manifest_upload;
};

// The same upload members as CreateWorkerResponse but without a worker, so a caller that needs the
// worker's details must already have them.
struct UpdateWorkerResponse {
    std::string url;
    std::map<std::string, std::string> fields;
    std::optional<WorkerArtifactUpload> manifest_upload;
};

// Carries an address to download from, not the source itself; the two identifiers tell which
// worker and space it belongs to.
struct DownloadWorkerSourceResponse {
    std::string worker_id;
    std::string space_id;
    std::string download_url;
};

// Ties each JSON name to the member that holds it. The names are independent of the C++ ones, so
// renaming a member leaves the JSON unchanged, while editing a string here changes it. As an
// explicit specialisation it must be declared before any use that would instantiate the general
// template.
template <> struct RecordDecl<Worker> {
    static constexpr std::string_view name = "Worker";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &Worker::worker_id),
        field::required("name", &Worker::name),
        field::required("spaceId", &Worker::space_id),
        field::required("createdAt", &Worker::created_at),
        field::required("updatedAt", &Worker::updated_at),
        field::optional("updatedByName", &Worker::updated_by_name).left_out(),
        field::optional("appId", &Worker::app_id).left_out(),
        field::optional("appInstallationId", &Worker::app_installation_id).left_out(),
    };
};

// The element type of the vector has its own declaration above, so only the outer name is given
// here.
template <> struct RecordDecl<ListWorkersResponse> {
    static constexpr std::string_view name = "ListWorkersResponse";
    static constexpr auto fields = std::tuple{field::required("workers", &ListWorkersResponse::workers)};
};

template <> struct RecordDecl<GetWorkerResponse> {
    static constexpr std::string_view name = "GetWorkerResponse";
    static constexpr auto fields = std::tuple{field::required("worker", &GetWorkerResponse::worker)};
};

// The tuple is shared with GetWorkerResponse: its member pointer also applies to the derived type.
// A field added to that declaration therefore appears here too; only the record name differs.
template <> struct RecordDecl<RenameWorkerResponse> {
    static constexpr std::string_view name = "RenameWorkerResponse";
    static constexpr auto fields = RecordDecl<GetWorkerResponse>::fields;
};

// The keys inside "fields" are data and not declared names, which is why they go into a map
// instead of members.
template <> struct RecordDecl<WorkerArtifactUpload> {
    static constexpr std::string_view name = "WorkerArtifactUpload";
    static constexpr auto fields = std::tuple{
        field::required("url", &WorkerArtifactUpload::url),
        field::required("fields", &WorkerArtifactUpload::fields),
    };
};

// Unlike the optional names of Worker, manifestUpload is declared without left_out(), here and in
// UpdateWorkerResponse; keep the two declarations alike.
template <> struct RecordDecl<CreateWorkerResponse> {
    static constexpr std::string_view name = "CreateWorkerResponse";
    static constexpr auto fields = std::tuple{
        field::required("worker", &CreateWorkerResponse::worker),
        field::required("url", &CreateWorkerResponse::url),
        field::required("fields", &CreateWorkerResponse::fields),
        field::optional("manifestUpload", &CreateWorkerResponse::manifest_upload),
    };
};

template <> struct RecordDecl<UpdateWorkerResponse> {
    static constexpr std::string_view name = "UpdateWorkerResponse";
    static constexpr auto fields = std::tuple{
        field::required("url", &UpdateWorkerResponse::url),
        field::required("fields", &UpdateWorkerResponse::fields),
        field::optional("manifestUpload", &UpdateWorkerResponse::manifest_upload),
    };
};

template <> struct RecordDecl<DownloadWorkerSourceResponse> {
    static constexpr std::string_view name = "DownloadWorkerSourceResponse";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &DownloadWorkerSourceResponse::worker_id),
        field::required("spaceId", &DownloadWorkerSourceResponse::space_id),
        field::required("downloadUrl", &DownloadWorkerSourceResponse::download_url),
    };
};

// One run of a worker. The exit code and end time are separate optionals, so the type allows one
// without the other; code must check each by itself.
struct Run {
    std::string worker_id;
    std::string space_id;
    std::string run_id;
    std::string name;
    std::optional<std::string> actor_name;
    // An exit code of 0 is a present value and differs from no code at all: test has_value(), not
    // the number. The type is signed, so negative codes fit.
    std::optional<std::int64_t> exit_code;
    std::string started_at;
    std::optional<std::string> ended_at;
};

// The cursor is optional, so no cursor and an empty one remain distinct.
struct ListRunsResponse {
    std::vector<Run> runs;
    std::optional<std::string> next_cursor;
};

// The logs are one string, held in memory as a whole and not split into lines or entries.
struct GetRunLogsResponse {
    std::string logs;
};

// Totals for a whole period. Credits are a double here, while WorkerUsageBucket counts
// credits_micro in an unsigned integer, so the two cannot be added or compared as they stand. The
// braces start every number at zero, so a default summary has no indeterminate values.
struct WorkerUsageSummary {
    std::uint64_t sandbox_count{};
    double credits{};
    std::uint64_t active_cpu_duration_ms{};
    std::uint64_t duration_ms{};
    std::uint64_t network_ingress_bytes{};
    std::uint64_t network_egress_bytes{};
};

// One day's share of the usage, with the same counters as the summary apart from the form of the
// credits. The day is kept as text.
struct WorkerUsageBucket {
    std::string day;
    std::uint64_t sandbox_count{};
    std::uint64_t credits_micro{};
    std::uint64_t active_cpu_duration_ms{};
    std::uint64_t duration_ms{};
    std::uint64_t network_ingress_bytes{};
    std::uint64_t network_egress_bytes{};
};

// The summary and the daily buckets are stored side by side; nothing here checks that the buckets
// add up to the summary or that their number equals days.
struct GetWorkerUsageResponse {
    Worker worker;
    std::uint64_t days{};
    WorkerUsageSummary usage;
    std::vector<WorkerUsageBucket> daily_usage;
};

// The braces on type give the enum its zero value until a field is read. The optional
// collection_id lets a declaration exist without a collection.
struct DatabaseDeclaration {
    std::string key;
    DatabaseDeclarationType type{};
    std::optional<std::string> primary_key_property;
    std::optional<std::string> collection_id;
};

struct ListDatabasesResponse {
    std::vector<DatabaseDeclaration> databases;
};

struct AttachDatabaseResponse {
    std::string collection_id;
};

// The collection is named in every response, the database key only when there is one, so identify
// what was detached by collection_id.
struct DetachDatabaseResponse {
    std::optional<std::string> database_key;
    std::string collection_id;
    bool released{};
};

// The short form of a function for listings; DescribedFunction repeats these members and adds the
// signature and longer documentation. The two types are unrelated in C++, so a change to a shared
// member must be made in both.
struct ListFunction {
    std::string function_name;
    std::string description;
    bool mutating{};
};

struct ListFunctionsResponse {
    std::vector<ListFunction> functions;
};

struct DescribedFunction {
    std::string description;
    std::string documentation;
    std::string function_name;
    bool mutating{};
    std::string signature;
    std::optional<std::string> signature_documentation;
};

// The description is nested under one member, matching a JSON object that wraps it under
// "function".
struct DescribeFunctionResponse {
    DescribedFunction function;
};

// The result has no fixed type, so it is kept as a compact Value that owns its text. Refs and
// string views taken from it point into this response: they end with it, and a Ref does not follow
// the Value when the response is moved.
struct CallFunctionResponse {
    // Check empty() before calling root(): a default Value has no tape word at index 0. A JSON
    // null that was read does have one, so it is not empty.
    Value result;
};

// Describes a secret by key and creation time only; the value has no member here. PullEnvEntry is
// the type that carries values.
struct Secret {
    std::string key;
    std::string created_at;
};

struct ListSecretsResponse {
    std::vector<Secret> secrets;
};

struct PullEnvEntry {
    std::string key;
    std::string value;
};

// A vector keeps the entries in the order given and would keep a repeated key twice, where a map
// would merge them.
struct PullEnvResponse {
    std::vector<PullEnvEntry> env;
};

// The state is always a plain member, while the redirect address may be absent and must be checked
// before use.
struct StartOauthResponse {
    std::string authorization_url;
    std::optional<std::string> redirect_uri;
    std::string state;
};

// An absent expires_at means no expiry was given; it is text, so comparing it with a clock needs
// parsing first.
struct GetOauthTokenResponse {
    std::string access_token;
    std::optional<std::string> expires_at;
};

struct GetOauthRedirectUriResponse {
    std::string redirect_uri;
};

// Kind and status are plain strings, unlike the enum of DatabaseDeclaration, so any text fits and
// code that compares them must allow for words it does not know.
struct CookbookRecipe {
    std::string id;
    std::string path;
    std::string kind;
    std::string status;
};

struct CookbookCatalog {
    std::uint64_t version{};
    std::vector<CookbookRecipe> recipes;
};

// The optional fields are not declared alike: actorName carries left_out(), exitCode and endedAt
// do not. Choose deliberately when adding another.
template <> struct RecordDecl<Run> {
    static constexpr std::string_view name = "Run";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &Run::worker_id),
        field::required("spaceId", &Run::space_id),
        field::required("runId", &Run::run_id),
        field::required("name", &Run::name),
        field::optional("actorName", &Run::actor_name).left_out(),
        field::optional("exitCode", &Run::exit_code),
        field::required("startedAt", &Run::started_at),
        field::optional("endedAt", &Run::ended_at),
    };
};

// The cursor is declared optional_defaulted, not optional as the fields of Run are, and also
// carries left_out().
template <> struct RecordDecl<ListRunsResponse> {
    static constexpr std::string_view name = "ListRunsResponse";
    static constexpr auto fields = std::tuple{
        field::required("runs", &ListRunsResponse::runs),
        field::optional_defaulted("nextCursor", &ListRunsResponse::next_cursor).left_out(),
    };
};

template <> struct RecordDecl<GetRunLogsResponse> {
    static constexpr std::string_view name = "GetRunLogsResponse";
    static constexpr auto fields = std::tuple{
        field::required("logs", &GetRunLogsResponse::logs),
    };
};

// Every counter is declared required, so the zero initialisers of the struct are not a substitute
// for a declared default.
template <> struct RecordDecl<WorkerUsageSummary> {
    static constexpr std::string_view name = "WorkerUsageSummary";
    static constexpr auto fields = std::tuple{
        field::required("sandboxCount", &WorkerUsageSummary::sandbox_count),
        field::required("credits", &WorkerUsageSummary::credits),
        field::required("activeCpuDurationMs", &WorkerUsageSummary::active_cpu_duration_ms),
        field::required("durationMs", &WorkerUsageSummary::duration_ms),
        field::required("networkIngressBytes", &WorkerUsageSummary::network_ingress_bytes),
        field::required("networkEgressBytes", &WorkerUsageSummary::network_egress_bytes),
    };
};

template <> struct RecordDecl<WorkerUsageBucket> {
    static constexpr std::string_view name = "WorkerUsageBucket";
    static constexpr auto fields = std::tuple{
        field::required("day", &WorkerUsageBucket::day),
        field::required("sandboxCount", &WorkerUsageBucket::sandbox_count),
        field::required("creditsMicro", &WorkerUsageBucket::credits_micro),
        field::required("activeCpuDurationMs", &WorkerUsageBucket::active_cpu_duration_ms),
        field::required("durationMs", &WorkerUsageBucket::duration_ms),
        field::required("networkIngressBytes", &WorkerUsageBucket::network_ingress_bytes),
        field::required("networkEgressBytes", &WorkerUsageBucket::network_egress_bytes),
    };
};

// The daily list is the one field declared defaulted; its member is a plain vector, so no buckets
// and no list look the same to callers.
template <> struct RecordDecl<GetWorkerUsageResponse> {
    static constexpr std::string_view name = "GetWorkerUsageResponse";
    static constexpr auto fields = std::tuple{
        field::required("worker", &GetWorkerUsageResponse::worker),
        field::required("days", &GetWorkerUsageResponse::days),
        field::required("usage", &GetWorkerUsageResponse::usage),
        field::defaulted("dailyUsage", &GetWorkerUsageResponse::daily_usage),
    };
};

// Both optional fields are optional_defaulted, but only primaryKeyProperty adds left_out(), so the
// two are not interchangeable as patterns to copy.
template <> struct RecordDecl<DatabaseDeclaration> {
    static constexpr std::string_view name = "DatabaseDeclaration";
    static constexpr auto fields = std::tuple{
        field::required("key", &DatabaseDeclaration::key),
        field::required("type", &DatabaseDeclaration::type),
        field::optional_defaulted("primaryKeyProperty", &DatabaseDeclaration::primary_key_property).left_out(),
        field::optional_defaulted("collectionId", &DatabaseDeclaration::collection_id),
    };
};

template <> struct RecordDecl<ListDatabasesResponse> {
    static constexpr std::string_view name = "ListDatabasesResponse";
    static constexpr auto fields = std::tuple{
        field::required("databases", &ListDatabasesResponse::databases),
    };
};

template <> struct RecordDecl<AttachDatabaseResponse> {
    static constexpr std::string_view name = "AttachDatabaseResponse";
    static constexpr auto fields = std::tuple{
        field::required("collectionId", &AttachDatabaseResponse::collection_id),
    };
};

// The database key uses optional_defaulted to match its optional member; the other two members are
// plain and declared required.
template <> struct RecordDecl<DetachDatabaseResponse> {
    static constexpr std::string_view name = "DetachDatabaseResponse";
    static constexpr auto fields = std::tuple{
        field::optional_defaulted("databaseKey", &DetachDatabaseResponse::database_key),
        field::required("collectionId", &DetachDatabaseResponse::collection_id),
        field::required("released", &DetachDatabaseResponse::released),
    };
};

template <> struct RecordDecl<ListFunction> {
    static constexpr std::string_view name = "ListFunction";
    static constexpr auto fields = std::tuple{
        field::required("functionName", &ListFunction::function_name),
        field::required("description", &ListFunction::description),
        field::required("mutating", &ListFunction::mutating),
    };
};

template <> struct RecordDecl<ListFunctionsResponse> {
    static constexpr std::string_view name = "ListFunctionsResponse";
    static constexpr auto fields = std::tuple{
        field::required("functions", &ListFunctionsResponse::functions),
    };
};

// Only signatureDocumentation is optional; documentation is required, so a function without any
// needs an empty string there.
template <> struct RecordDecl<DescribedFunction> {
    static constexpr std::string_view name = "DescribedFunction";
    static constexpr auto fields = std::tuple{
        field::required("description", &DescribedFunction::description),
        field::required("documentation", &DescribedFunction::documentation),
        field::required("functionName", &DescribedFunction::function_name),
        field::required("mutating", &DescribedFunction::mutating),
        field::required("signature", &DescribedFunction::signature),
        field::optional("signatureDocumentation", &DescribedFunction::signature_documentation),
    };
};

template <> struct RecordDecl<DescribeFunctionResponse> {
    static constexpr std::string_view name = "DescribeFunctionResponse";
    static constexpr auto fields = std::tuple{
        field::required("function", &DescribeFunctionResponse::function),
    };
};

// The member is a Value, so the declaration fixes only the name "result" and says nothing about
// the form of what lies under it.
template <> struct RecordDecl<CallFunctionResponse> {
    static constexpr std::string_view name = "CallFunctionResponse";
    static constexpr auto fields = std::tuple{
        field::required("result", &CallFunctionResponse::result),
    };
};

template <> struct RecordDecl<Secret> {
    static constexpr std::string_view name = "Secret";
    static constexpr auto fields = std::tuple{
        field::required("key", &Secret::key),
        field::required("createdAt", &Secret::created_at),
    };
};

template <> struct RecordDecl<ListSecretsResponse> {
    static constexpr std::string_view name = "ListSecretsResponse";
    static constexpr auto fields = std::tuple{
        field::required("secrets", &ListSecretsResponse::secrets),
    };
};

template <> struct RecordDecl<PullEnvEntry> {
    static constexpr std::string_view name = "PullEnvEntry";
    static constexpr auto fields = std::tuple{
        field::required("key", &PullEnvEntry::key),
        field::required("value", &PullEnvEntry::value),
    };
};

template <> struct RecordDecl<PullEnvResponse> {
    static constexpr std::string_view name = "PullEnvResponse";
    static constexpr auto fields = std::tuple{
        field::required("env", &PullEnvResponse::env),
    };
};

// Only redirectUri is optional here, whereas GetOauthRedirectUriResponse declares the same JSON
// name as required.
template <> struct RecordDecl<StartOauthResponse> {
    static constexpr std::string_view name = "StartOauthResponse";
    static constexpr auto fields = std::tuple{
        field::required("authorizationUrl", &StartOauthResponse::authorization_url),
        field::optional("redirectUri", &StartOauthResponse::redirect_uri).left_out(),
        field::required("state", &StartOauthResponse::state),
    };
};

template <> struct RecordDecl<GetOauthTokenResponse> {
    static constexpr std::string_view name = "GetOauthTokenResponse";
    static constexpr auto fields = std::tuple{
        field::required("accessToken", &GetOauthTokenResponse::access_token),
        field::optional("expiresAt", &GetOauthTokenResponse::expires_at),
    };
};

template <> struct RecordDecl<GetOauthRedirectUriResponse> {
    static constexpr std::string_view name = "GetOauthRedirectUriResponse";
    static constexpr auto fields = std::tuple{
        field::required("redirectUri", &GetOauthRedirectUriResponse::redirect_uri),
    };
};

template <> struct RecordDecl<CookbookRecipe> {
    static constexpr std::string_view name = "CookbookRecipe";
    static constexpr auto fields = std::tuple{
        field::required("id", &CookbookRecipe::id),
        field::required("path", &CookbookRecipe::path),
        field::required("kind", &CookbookRecipe::kind),
        field::required("status", &CookbookRecipe::status),
    };
};

// The version is an unsigned number kept beside the recipes; this declaration ties it to its name
// but does not compare it with any expected version.
template <> struct RecordDecl<CookbookCatalog> {
    static constexpr std::string_view name = "CookbookCatalog";
    static constexpr auto fields = std::tuple{
        field::required("version", &CookbookCatalog::version),
        field::required("recipes", &CookbookCatalog::recipes),
    };
};

}  // namespace lmr::records
