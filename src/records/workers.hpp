// The service's worker records: a worker and the replies that list, fetch,
// create, deploy, rename and download workers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace lmr::records {

struct Worker {
    std::string worker_id;
    std::string name;
    std::string space_id;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> updated_by_name;
    std::optional<std::string> app_id;
    std::optional<std::string> app_installation_id;
};

struct ListWorkersResponse {
    std::vector<Worker> workers;
};

struct GetWorkerResponse {
    Worker worker;
};

struct RenameWorkerResponse {
    Worker worker;
};

struct WorkerArtifactUpload {
    std::string url;
    std::map<std::string, std::string> fields;
};

struct CreateWorkerResponse {
    Worker worker;
    std::string url;
    std::map<std::string, std::string> fields;
    std::optional<WorkerArtifactUpload> manifest_upload;
};

struct UpdateWorkerResponse {
    std::string url;
    std::map<std::string, std::string> fields;
    std::optional<WorkerArtifactUpload> manifest_upload;
};

struct DownloadWorkerSourceResponse {
    std::string worker_id;
    std::string space_id;
    std::string download_url;
};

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

template <> struct RecordDecl<ListWorkersResponse> {
    static constexpr std::string_view name = "ListWorkersResponse";
    static constexpr auto fields = std::tuple{field::required("workers", &ListWorkersResponse::workers)};
};

template <> struct RecordDecl<GetWorkerResponse> {
    static constexpr std::string_view name = "GetWorkerResponse";
    static constexpr auto fields = std::tuple{field::required("worker", &GetWorkerResponse::worker)};
};

template <> struct RecordDecl<RenameWorkerResponse> {
    static constexpr std::string_view name = "RenameWorkerResponse";
    static constexpr auto fields = std::tuple{field::required("worker", &RenameWorkerResponse::worker)};
};

template <> struct RecordDecl<WorkerArtifactUpload> {
    static constexpr std::string_view name = "WorkerArtifactUpload";
    static constexpr auto fields = std::tuple{
        field::required("url", &WorkerArtifactUpload::url),
        field::required("fields", &WorkerArtifactUpload::fields),
    };
};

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

}  // namespace lmr::records
