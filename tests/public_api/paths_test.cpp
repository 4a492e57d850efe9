/*
 * Checks the way from a path as a user types it to the operations of an OpenAPI document. The path
 * is normalised and OAuth paths are refused; then it is looked up as an exact key and, failing
 * that, matched against the templated paths. Selection narrows the result to one operation by
 * method, while listing and summarising turn operations into rows for output. The tests from
 * ResolveOperations on share a constant kDocument whose entries overlap or are malformed on
 * purpose.
 */
#include <gtest/gtest.h>

#include "public_api/paths.hpp"

namespace lmr::public_api {
namespace {

using nlohmann::json;

TEST(NormalizeApiPath, TrimsAndFixesOnlyTheEnds) {
    // Outer white space goes, a leading slash is added and trailing slashes are dropped, but
    // doubled slashes inside and percent escapes stay. A single slash, or nothing, gives "/",
    // while two or more slashes alone give an empty string, so callers must expect both forms.
    // Trimming covers Unicode white space too: the three bytes before /v1/Users are U+3000.
    const std::pair<std::string, std::string> cases[] = {
        {" v1/pages/ ", "/v1/pages"}, {"", "/"},       {"   ", "/"},           {"/", "/"},
        {"//", ""},                   {"///", ""},     {"/v1//pages", "/v1//pages"}, {"\xe3\x80\x80/v1/Users\t", "/v1/Users"},
        {"v1/{page_id}/%20", "/v1/{page_id}/%20"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_api_path(in), out) << in;
}

TEST(RejectOauthPath, RefusesEveryPathUnderTheOauthPrefix) {
    // The prefix is compared as plain text and not by segment, so /v1/oauthx is refused as well.
    // The missing slash and the leading blank show that the path is normalised before the
    // comparison.
    for (std::string path : {"v1/oauth/token", "/v1/oauthx", " /v1/oauth"}) {
        auto refused = reject_oauth_path(path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().message(), "OAuth endpoints are not yet supported by `lmr api`.");
        EXPECT_EQ(refused.error().hint(), "Use `lmr api ls` to inspect the currently supported public API surface.");
    }
    // Letter case counts, so this spelling passes.
    EXPECT_TRUE(reject_oauth_path("/v1/OAuth/token"));
}

// The path /v1/x/z/y fits two templates, and /v1/databases/query is both a key of its own and a
// fit for {database_id}. Others hold members that are not listed as operations, such as head,
// options and parameters, or a value of the wrong type, such as the number 7 or the tag 3. Adding
// a path can change the complete list expected in ListOperations and make a lookup ambiguous.
const json kDocument = json::parse(R"({
  "paths": {
    "/v1/pages": {"post": {"summary": "Create a page"}},
    "/v1/pages/{page_id}": {"get": {"summary": "Retrieve a page", "tags": ["Pages", 3, "Extra"], "operationId": "get-page"},
                             "patch": {"summary": "Update page"}, "parameters": [], "head": {}},
    "/v1/pages/{page_id}/properties/{property_id}": {"get": {"summary": "Retrieve a page property"}},
    "/v1/x/{a}/y": {"get": {}},
    "/v1/x/z/{b}": {"get": {}},
    "/v1/databases/query": {"post": {"summary": "Query"}},
    "/v1/databases/{database_id}": {"get": {"summary": "Retrieve a database"}},
    "/v1/strings": {"get": "not an object", "put": {"summary": "Put"}},
    "/v1/meta": {"head": {}, "options": {}},
    "/v1/broken": 7,
    "/v1/blocks/{block_id}": {"delete": {"summary": "Delete a block"}, "get": {"summary": "Retrieve a block"},
                              "patch": {"summary": "Update a block"}},
    "/v1/oauth/token": {"post": {"summary": "Token"}}
  }
})");

// Keeps the order of the operations, so the comparisons below check the order too. It unwraps the
// result and is meant for lookups that succeed.
std::vector<std::string> methods(const Result<std::vector<OpenApiOperation>>& ops) {
    std::vector<std::string> out;
    for (const auto& op : ops.value()) out.push_back(op.method + " " + op.path);
    return out;
}

TEST(ResolveOperations, MatchesExactlyElseThroughTemplates) {
    EXPECT_EQ(methods(resolve_operations_for_path(kDocument, "/v1/pages/abc")),
              (std::vector<std::string>{"GET /v1/pages/{page_id}", "PATCH /v1/pages/{page_id}"}));
    // The input is normalised first. A placeholder stands for exactly one segment, so the shorter
    // /v1/pages/{page_id} does not match this path as well.
    EXPECT_EQ(methods(resolve_operations_for_path(kDocument, "v1/pages/abc/properties/title/")),
              (std::vector<std::string>{"GET /v1/pages/{page_id}/properties/{property_id}"}));
    // The document has no key with {id}, so the text is treated like any other segment and fits
    // {page_id}.
    EXPECT_EQ(methods(resolve_operations_for_path(kDocument, "/v1/pages/{id}")),
              (std::vector<std::string>{"GET /v1/pages/{page_id}", "PATCH /v1/pages/{page_id}"}));
    // The exact key is tried first. With templates alone, {database_id} would fit too and the path
    // would be ambiguous.
    EXPECT_EQ(methods(resolve_operations_for_path(kDocument, "/v1/databases/query")),
              (std::vector<std::string>{"POST /v1/databases/query"}));
    // A known path without supported methods is a success with an empty list, not an error;
    // select_operation is the one that refuses it.
    EXPECT_EQ(methods(resolve_operations_for_path(kDocument, "/v1/meta")), std::vector<std::string>{});
    auto strings = resolve_operations_for_path(kDocument, "/v1/strings").value();
    // Resolving hands over an operation that is not an object as it is, whereas list_operations
    // leaves it out.
    EXPECT_EQ(strings.front().operation, "not an object");
}

TEST(ResolveOperations, ExplainsWhatDidNotMatch) {
    // An empty hint stands for no hint, because the comparison below turns a missing one into an
    // empty string.
    struct Case {
        std::string path;
        std::string message;
        std::string hint;
    };
    // In the ambiguous case the candidates appear in byte order: z is 0x7A and { is 0x7B, so
    // /v1/x/z/{b} comes before /v1/x/{a}/y.
    const Case cases[] = {
        {"/v1/nothing", "No OpenAPI operation matched `/v1/nothing`.", "Run `lmr api ls` to inspect available endpoints."},
        {"/v1/x/z/y", "Multiple OpenAPI paths matched `/v1/x/z/y`: /v1/x/z/{b}, /v1/x/{a}/y",
         "Use the templated path explicitly when requesting `--spec`, `--docs`, or endpoint help."},
        {"/v1/broken", "OpenAPI path item for `/v1/broken` is not an object.", ""},
        {"/v1/oauth/token", "OAuth endpoints are not yet supported by `lmr api`.",
         "Use `lmr api ls` to inspect the currently supported public API surface."},
    };
    for (const auto& c : cases) {
        auto got = resolve_operations_for_path(kDocument, c.path);
        ASSERT_FALSE(got) << c.path;
        EXPECT_EQ(got.error().message(), c.message);
        EXPECT_EQ(got.error().hint().value_or(""), c.hint);
    }
    EXPECT_EQ(resolve_operations_for_path(json::object(), "/v1").error().message(),
              "OpenAPI spec is missing a top-level `paths` object.");
    // A root that is not even an object gets the same message as an object without paths.
    EXPECT_EQ(list_operations(json::array()).error().message(), "OpenAPI spec is missing a top-level `paths` object.");
}

TEST(SelectOperation, ChoosesByMethodOrTheSingleOperation) {
    // The method may be given in lower case; the result carries it in upper case.
    EXPECT_EQ(select_operation(kDocument, "/v1/pages/abc", "patch").value().method, "PATCH");
    // Leaving the method out works here because the path has a single operation.
    EXPECT_EQ(select_operation(kDocument, "/v1/pages", std::nullopt).value().method, "POST");

    // The message names the template that matched and not the path typed, so the user sees which
    // entry was meant.
    auto unsupported = select_operation(kDocument, "/v1/pages/abc", "delete");
    EXPECT_EQ(unsupported.error().message(), "`/v1/pages/{page_id}` does not support `DELETE`.");
    EXPECT_EQ(unsupported.error().hint(), "Available methods: GET, PATCH");

    auto several = select_operation(kDocument, "/v1/pages/abc", std::nullopt);
    EXPECT_EQ(several.error().message(), "Multiple methods are available for `/v1/pages/{page_id}`: GET Retrieve a page; PATCH Update page");
    EXPECT_EQ(several.error().hint(), "Pass `-X <METHOD>` to choose the operation you want.");
    // Giving the template itself is an exact match, which avoids the ambiguity that /v1/x/z/y runs
    // into. The operation has no summary, and that does not stop the selection.
    auto no_summary = select_operation(kDocument, "/v1/x/z/{b}", std::nullopt);
    EXPECT_EQ(no_summary.value().path, "/v1/x/z/{b}");

    // A path item without operations has nothing to choose from.
    auto none = select_operation(kDocument, "/v1/meta", std::nullopt);
    EXPECT_EQ(none.error().message(), "No supported methods found for `/v1/meta`.");
    EXPECT_EQ(none.error().hint(), "Run `lmr api ls` to inspect available endpoints.");
}

TEST(ListOperations, ListsObjectOperationsByPathAndMethod) {
    std::vector<std::string> rows;
    auto listed = list_operations(kDocument);
    for (const auto& row : listed.value()) rows.push_back(row.method + " " + row.path + " " + row.summary);
    // Rows are ordered by path in byte order, which puts query before {database_id}. The GET of
    // /v1/strings is missing because its value is a string, and /v1/broken is skipped here
    // although resolving it is an error. The OAuth path is left out too. An absent summary is
    // empty, hence the blank at the end of the last two rows.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "DELETE /v1/blocks/{block_id} Delete a block",
                        "GET /v1/blocks/{block_id} Retrieve a block",
                        "PATCH /v1/blocks/{block_id} Update a block",
                        "POST /v1/databases/query Query",
                        "GET /v1/databases/{database_id} Retrieve a database",
                        "POST /v1/pages Create a page",
                        "GET /v1/pages/{page_id} Retrieve a page",
                        "PATCH /v1/pages/{page_id} Update page",
                        "GET /v1/pages/{page_id}/properties/{property_id} Retrieve a page property",
                        "PUT /v1/strings Put",
                        "GET /v1/x/z/{b} ",
                        "GET /v1/x/{a}/y ",
                    }));
}

TEST(OperationSummary, WritesAllFiveMembersCompactly) {
    auto ops = resolve_operations_for_path(kDocument, "/v1/pages/abc").value();
    auto rows = summarize_operations(ops);
    output::JsonWriter w(output::JsonWriter::Style::Compact);
    w.begin_array();
    // Each call writes one object into the array opened above, so the calls must stay between
    // begin_array and end_array.
    for (const auto& row : rows) write_operation_summary(w, row);
    w.end_array();
    // Finishing uses the writer up, so it must not be written to afterwards. The number among the
    // tags is dropped, and absent tags or an absent operationId become an empty list and an empty
    // string, so that a reader finds all five members in each row.
    EXPECT_EQ(std::move(w).finish().value(),
              R"([{"method":"GET","path":"/v1/pages/{page_id}","summary":"Retrieve a page","tags":["Pages","Extra"],"operation_id":"get-page"},)"
              R"({"method":"PATCH","path":"/v1/pages/{page_id}","summary":"Update page","tags":[],"operation_id":""}])");
}

}  // namespace
}  // namespace lmr::public_api
