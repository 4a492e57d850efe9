#include "records/query.hpp"

namespace lmr::records {

std::expected<QueryResult, ReadError> read_query_result(std::string_view body) {
    auto result = read_untagged<QueryResponse, QueryRejected>(body, "QueryResult");
    if (!result) return std::unexpected(result.error());
    return std::move(*result);
}

std::expected<TabrixClientErrorData, ReadError> read_tabrix_client_error_data(const nlohmann::json& client_data) {
    return read_from_value<TabrixClientErrorData>(client_data);
}

}  // namespace lmr::records
