/*
 * Checks how one operation is cut out of an OpenAPI document into a smaller document that carries
 * the components it needs, and how documentation links, the documentation banner and compact JSON
 * output are formed. The fragment tests share the constant kDocument and go through two steps in
 * order: select_operation finds the operation, then build_operation_fragment copies it together
 * with what it refers to. The remaining tests build their own small inputs and compare exact text.
 */
#include <gtest/gtest.h>

#include "output/json_print.hpp"

#include "output/console.hpp"
#include "public_api/docs_base.hpp"
#include "public_api/fragment.hpp"

namespace lmr::public_api {
namespace {

using nlohmann::json;

// Each method of the single path sets up a different case. From get, the references run through
// Page to A and B, which point at each other, so following them must stop at a component already
// taken. The post body names a component that does not exist, patch mixes two schemes with a stray
// string, and put holds references of unusual form. Nothing refers to unused or Unused, so they
// show up if too much is copied.
const json kDocument = json::parse(R"({
  "openapi": "3.1.0",
  "info": {"title": "Lumora"},
  "servers": [{"url": "https://api.lumora.so"}],
  "tags": [{"name": "Pages"}],
  "security": [{"bearerAuth": []}],
  "paths": {
    "/v1/pages/{page_id}": {
      "summary": "path summary",
      "parameters": [{"$ref": "#/components/parameters/pageId"}],
      "get": {"summary": "Retrieve", "responses": {"200": {"$ref": "#/components/responses/Page"}}},
      "post": {"security": [], "requestBody": {"$ref": "#/components/schemas/Missing"}},
      "patch": {"security": [{"oauth": ["write"], "apiKey": []}, "junk"],
                "requestBody": {"$ref": "#/components/schemas/A"}},
      "put": {"x": {"$ref": "other.yaml#/Pet"}, "y": {"$ref": "#/components/schemas"}, "z": {"$ref": 7},
              "w": {"$ref": "#/components/schemas/a~b/c"}}
    }
  },
  "components": {
    "parameters": {"pageId": {"name": "page_id", "schema": {"type": "string"}}, "unused": {}},
    "responses": {"Page": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/A"}}}}},
    "schemas": {"A": {"properties": {"b": {"$ref": "#/components/schemas/B"}}},
                "B": {"properties": {"a": {"$ref": "#/components/schemas/A"}}},
                "a~b/c": {"type": "string"},
                "Unused": {}},
    "securitySchemes": {"bearerAuth": {"type": "http"}, "oauth": {"type": "oauth2", "x": {"$ref": "#/components/schemas/B"}},
                        "apiKey": {"type": "apiKey"}}
  }
})");

// Suits just the methods whose fragment can be built, since both results are unwrapped with
// value(). A test that expects an error, as for post, has to run the two steps itself.
json fragment_for(const std::string& method) {
    auto op = select_operation(kDocument, "/v1/pages/{page_id}", method).value();
    return build_operation_fragment(kDocument, op).value();
}

// The path keeps its shared parameters but loses its summary and the other methods, and the
// top-level tags go as well. As get has no security of its own, the document's list is copied, and
// bearerAuth is brought in by its name there, not through a $ref.
TEST(OperationFragment, CopiesTheOperationAndEveryComponentItReaches) {
    json expected = json::parse(R"({
      "openapi": "3.1.0", "info": {"title": "Lumora"}, "servers": [{"url": "https://api.lumora.so"}],
      "paths": {"/v1/pages/{page_id}": {
        "parameters": [{"$ref": "#/components/parameters/pageId"}],
        "get": {"summary": "Retrieve", "responses": {"200": {"$ref": "#/components/responses/Page"}}}}},
      "security": [{"bearerAuth": []}],
      "components": {
        "parameters": {"pageId": {"name": "page_id", "schema": {"type": "string"}}},
        "responses": {"Page": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/A"}}}}},
        "schemas": {"A": {"properties": {"b": {"$ref": "#/components/schemas/B"}}},
                    "B": {"properties": {"a": {"$ref": "#/components/schemas/A"}}}},
        "securitySchemes": {"bearerAuth": {"type": "http"}}}
    })");
    // Comparing whole documents also catches members that should have been left out. Key order
    // plays no part, because the JSON object type keeps its keys sorted.
    EXPECT_EQ(fragment_for("get"), expected);
}

TEST(OperationFragment, FollowsTheOperationsOwnSecurity) {
    json patch = fragment_for("patch");
    // The list is copied as it stands, including the string "junk", which names no scheme.
    EXPECT_EQ(patch["security"], kDocument["paths"]["/v1/pages/{page_id}"]["patch"]["security"]);
    // The two are oauth and apiKey, both from one requirement object. The document-wide bearerAuth
    // would make three, so this shows that the operation's own list replaces the default instead
    // of adding to it.
    EXPECT_EQ(patch["components"]["securitySchemes"].size(), 2u);
    EXPECT_TRUE(patch["components"]["schemas"].contains("B"));  // reached from the oauth scheme
}

TEST(OperationFragment, LeavesForeignReferencesAloneAndEscapesPointerTokens) {
    json put = fragment_for("put");
    // Just the reference in w adds a schema. The one in x points into another file, y stops at the
    // schemas group without naming an entry, and z is the number 7; none of these is an error.
    EXPECT_EQ(put["components"]["schemas"], json::parse(R"({"a~b/c": {"type": "string"}})"));
    EXPECT_EQ(put["paths"]["/v1/pages/{page_id}"]["put"]["x"]["$ref"], "other.yaml#/Pet");
}

TEST(OperationFragment, FailsOnAMissingComponent) {
    // The post operation has an empty security list, so the failure can only come from following
    // its request body.
    auto op = select_operation(kDocument, "/v1/pages/{page_id}", "post").value();
    auto fragment = build_operation_fragment(kDocument, op);
    EXPECT_EQ(fragment.error().message(), "OpenAPI component `#/components/schemas/Missing` is missing.");
    EXPECT_FALSE(fragment.error().hint());
}

TEST(OperationFragment, AnEmptySecurityArrayNamesNoScheme) {
    json doc = kDocument;
    // The body refers to a missing component and would make the build fail before security could
    // be looked at. The change is made on a copy because the other tests share kDocument.
    doc["paths"]["/v1/pages/{page_id}"]["post"].erase("requestBody");
    auto op = select_operation(doc, "/v1/pages/{page_id}", "post").value();
    json fragment = build_operation_fragment(doc, op).value();
    // An empty list differs from an absent one: it overrides the document's bearerAuth and stays
    // visible in the fragment.
    EXPECT_EQ(fragment["security"], json::array());
    EXPECT_FALSE(fragment["components"].contains("securitySchemes"));
}

TEST(DocsLinks, BuildMarkdownPageAddresses) {
    const std::string base = "https://docs.example/";
    // Four spellings lead to one address. The leading slash and the .md ending are optional, and
    // an absolute URL gives up its host, port, query and fragment, so that only its path is put on
    // the base.
    for (std::string ref : {"/reference/retrieve-a-page", "reference/retrieve-a-page", "reference/retrieve-a-page.md",
                            "https://elsewhere.example:8443/reference/retrieve-a-page?x=1#y"}) {
        EXPECT_EQ(docs_page_url(base, ref), "https://docs.example/reference/retrieve-a-page.md") << ref;
    }
    // Blanks around the reference are trimmed. Of the five guides, the number, the empty string
    // and the blank one are passed over without an error, which leaves two links.
    json op = {{"x-lumora-docs-ref", "  reference/a "},
               {"x-lumora-docs-guides", json::array({"guides/a", 7, "", "  ", "guides/b.md"})}};
    auto links = operation_docs_links(base, op);
    EXPECT_EQ(links.reference, "https://docs.example/reference/a.md");
    EXPECT_EQ(links.guides, (std::vector<std::string>{"https://docs.example/guides/a.md", "https://docs.example/guides/b.md"}));

    json blank = {{"x-lumora-docs-ref", "   "}};
    EXPECT_FALSE(operation_docs_links(base, blank).reference);
    // The same blank reference is merely absent for operation_docs_links but an error here, where
    // one address has to be returned.
    auto missing = operation_docs_url(base, "GET", "/v1/users", blank);
    EXPECT_EQ(missing.error().message(), "OpenAPI operation `GET /v1/users` is missing `x-lumora-docs-ref`.");
    EXPECT_EQ(missing.error().hint(), "Use `lmr api --spec` to inspect the raw operation metadata.");
}

TEST(DocsBanner, IsRemovedOnlyWhenItIsExactlyTheBuiltInOne) {
    const std::string banner = "> ## Documentation Index\n> Fetch the complete documentation index at: " +
                               std::string(kDefaultDocsBaseUrl) +
                               "/llms.txt\n> Use this file to discover all available pages before exploring further.\n";
    // Pins the length in bytes, so a default base URL of another length is noticed here before the
    // comparisons below.
    EXPECT_EQ(banner.size(), 183u);
    EXPECT_EQ(strip_docs_index_banner(banner), "");
    EXPECT_EQ(strip_docs_index_banner(banner + "\n\n# Title\n"), "# Title\n");
    // Line feeds after the banner are removed with it, but a carriage return ends that trimming,
    // so this blank line stays.
    EXPECT_EQ(strip_docs_index_banner(banner + "\r\n# Title"), "\r\n# Title");
    // Only the host differs from the built-in banner, and that is enough for the text to come back
    // unchanged.
    std::string other = "> ## Documentation Index\n> Fetch the complete documentation index at: https://other.example/llms.txt\n"
                        "> Use this file to discover all available pages before exploring further.\n# T";
    EXPECT_EQ(strip_docs_index_banner(other), other);
}

TEST(PrintJsonCompact, WritesKeysInByteOrderWithoutSpaces) {
    output::StringSink out, err;
    MapEnv env;
    output::Console console{out, err, false, env};
    // The keys go in out of order. The two-byte key starts with 0xC3 and so sorts after b, and it
    // is written as raw UTF-8, not as an escape.
    ASSERT_TRUE(output::print_json_value(console, json{{"b", 1}, {"a", json::array({true, nullptr})}, {"\xc3\xa9", 1.5}},
                                         "unused", output::JsonLayout::Compact));
    EXPECT_EQ(out.text(), "{\"a\":[true,null],\"b\":1,\"\xc3\xa9\":1.5}\n");
}

}  // namespace
}  // namespace lmr::public_api
