// What the skills commands ask of the service: reads and writes of pages and
// data sources through the public API with a "Failed to parse the …" context
// each, the not-found hints, attachment downloads from the file links the
// API hands out, and the upload of the skill archive into a page's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/http.hpp"
#include "commands/skills/schema.hpp"
#include "error/cli_error.hpp"
#include "projects/opened_dir.hpp"
#include "public_api/context.hpp"
#include "public_api/executor.hpp"
#include "records/value.hpp"

namespace lmr::commands::skills {

using public_api::PublicApiContext;

// Sends the request; the 2xx reply with its body unread.
Result<api::Response> send_skill_request(const PublicApiContext& api, public_api::PublicApiRequest request);

// GET, POST or PATCH of `path` with `body`; the reply read as JSON, every
// failure to read it worded `read_context`.
Result<records::Value> skill_api_get(const PublicApiContext& api, std::string path, std::string_view read_context);
Result<records::Value> skill_api_post(const PublicApiContext& api, std::string path, nlohmann::json body,
                                      std::string_view read_context);
Result<records::Value> skill_api_patch(const PublicApiContext& api, std::string path, nlohmann::json body,
                                       std::string_view read_context);

// The page or data source; a 404 keeps its message and status and names the
// ID in its hint.
Result<records::Value> get_skill_page(const PublicApiContext& api, std::string_view page_id);
Result<records::Value> get_skill_data_source(const PublicApiContext& api, std::string_view data_source_id);

// Streams the file at `url` into `dest`, refusing a body past `limit`
// bytes before any byte beyond it is written. The link comes from page
// content: it is fetched without the token or the version header, and only
// over http or https (redirects included), so no page can make us copy a
// local file into a skill.
Result<void> download_attachment(const PublicApiContext& api, const std::string& url, const std::filesystem::path& dest,
                                 std::uint64_t limit);

// Uploads a local file as a multi-part file upload; its ID.
Result<std::string> upload_skill_file(const PublicApiContext& api, const std::filesystem::path& path);

// The properties object of a skill page: the description and, when the
// database has a files property, the skill's other files as the one
// archive (or an empty list, which clears earlier attachments).
// `dir` is the skill directory, opened once.
Result<nlohmann::json> set_skill_properties(const PublicApiContext& api, const SkillsSchema& schema,
                                            const std::string& description, const projects::OpenedDir& dir);

}  // namespace lmr::commands::skills
