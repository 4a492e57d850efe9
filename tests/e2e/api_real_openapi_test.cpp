// `lmr api ls` and `--spec` on real OpenAPI documents that nobody here wrote
// (npm's @readme/oas-examples: a large API, circular schemas, security
// schemes, OpenAPI 3.1), checked by independent code: the endpoint list is
// recomputed in Node, and every fragment must keep each of its `$ref`s
// resolvable inside itself and pass @apidevtools/swagger-parser's validation.
// scripts/install-deps.sh installs both packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

using nlohmann::json;

// Both the example documents and the Node packages are taken from here. run_node also passes it as
// NODE_PATH, so that `require` in a script given with `-e` finds the packages whatever the working
// directory is.
const std::filesystem::path kNpm = "/usr/local/lib/lmr-test-npm/node_modules";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string rather than an error, so the caller checks that it exists first.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a Node script with `input` on its standard input; its output as JSON.
json run_node(const std::string& script, const json& input) {
    platform::ProcessSpec spec;
    spec.argv = {"node", "-e", script};
    spec.env_overrides["NODE_PATH"] = kNpm.string();
    spec.in = platform::Stdio::Pipe;
    // The input goes through the pipe and not into `argv`, where a large document could exceed the
    // system's limit on argument length. Both scripts read descriptor 0 to its end.
    spec.stdin_data = input.dump();
    auto r = platform::run_process(spec);
    // An empty `r` means the process gave no result at all, so the text comes from the error;
    // otherwise Node ran and its standard error says why it failed. The ASSERT macros need a void
    // function, so the failure is recorded and null returned, which equals no array and fails the
    // caller's comparison too.
    if (!r || r->exit_code != 0) {
        ADD_FAILURE() << "node failed: " << (r ? r->err : r.error().text());
        return nullptr;
    }
    return json::parse(r->out);
}

// The endpoint index as the document itself gives it.
const std::string kListScript = R"JS(
const doc = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const methods = ['delete', 'get', 'patch', 'post', 'put'];
const rows = [];
for (const path of Object.keys(doc.paths).sort()) {
  const item = doc.paths[path];
  if (path.startsWith('/v1/oauth') || typeof item !== 'object' || item === null || Array.isArray(item)) continue;
  for (const m of methods) {
    const op = item[m];
    if (typeof op !== 'object' || op === null || Array.isArray(op)) continue;
    rows.push({method: m.toUpperCase(), path,
               summary: typeof op.summary === 'string' ? op.summary : '',
               tags: Array.isArray(op.tags) ? op.tags.filter(t => typeof t === 'string') : [],
               operation_id: typeof op.operationId === 'string' ? op.operationId : ''});
  }
}
process.stdout.write(JSON.stringify(rows));
)JS";

// Every problem of the fragments: a `$ref` that does not resolve inside its
// fragment, or a validation error.
const std::string kCheckScript = R"JS(
const SwaggerParser = require('@apidevtools/swagger-parser');
const fragments = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const problems = [];
function resolve(doc, ref) {
  let node = doc;
  for (const raw of ref.slice(2).split('/')) {
    const key = raw.replace(/~1/g, '/').replace(/~0/g, '~');
    if (node === null || typeof node !== 'object' || !(key in node)) return false;
    node = node[key];
  }
  return true;
}
function walk(doc, value, where) {
  if (Array.isArray(value)) { value.forEach(v => walk(doc, v, where)); return; }
  if (value === null || typeof value !== 'object') return;
  if (typeof value.$ref === 'string' && value.$ref.startsWith('#/') && !resolve(doc, value.$ref)) {
    problems.push(where + ': unresolved ' + value.$ref);
  }
  for (const v of Object.values(value)) walk(doc, v, where);
}
(async () => {
  for (const [where, fragment] of Object.entries(fragments)) {
    walk(fragment, fragment, where);
    try { await SwaggerParser.validate(JSON.parse(JSON.stringify(fragment))); }
    catch (e) { problems.push(where + ': ' + e.message); }
  }
  process.stdout.write(JSON.stringify(problems));
})();
)JS";

// The parameter is a document's path relative to the examples package, so each document is a test
// of its own.
class RealOpenApiTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RealOpenApiTest, ListsEveryOperationAndCutsSelfContainedFragments) {
    const std::filesystem::path file = kNpm / "@readme/oas-examples" / GetParam();
    ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing: run scripts/install-deps.sh";
    const std::string text = read(file);

    FakeService docs;
    docs.on("GET", "/openapi.json", Reply::json(text));
    // One sandbox serves all the runs below: the document fetched by `api ls` must still be cached
    // for every `--spec` run, which the request count at the end checks.
    Sandbox sandbox;
    sandbox.env()["LUMORA_API_DOCS_BASE_URL"] = docs.base_url();

    auto listed = sandbox.run({"api", "ls", "--json"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    json rows = json::parse(listed.out);
    json expected = run_node(kListScript, json::parse(text));
    // Arrays compare in order, so the sorting is tested as well: paths ascending, and within a
    // path the methods alphabetically, DELETE before GET. The order of keys inside a row does not
    // matter.
    EXPECT_EQ(rows, expected);
    // Two empty lists would compare equal and leave the loop below nothing to check.
    ASSERT_FALSE(rows.empty());

    // Fragments are collected under keys such as "GET /x", so Node starts only once for all of
    // them and each problem it reports begins with the endpoint's name.
    json fragments = json::object();
    for (const auto& row : rows) {
        const std::string method = row["method"], path = row["path"];
        auto spec = sandbox.run({"api", path, "--spec", "-X", method});
        ASSERT_EQ(spec.exit_code, 0) << method << " " << path << ": " << spec.err;
        // The first line feed must also be the last character: "{}\n" has it at 2 and size 3,
        // while "{\n}\n" has it at 1 and size 4. `ends_with` must come first, because for empty
        // output `size() - 1` wraps round to `npos`, which is also what `find` returns.
        ASSERT_TRUE(spec.out.ends_with("\n") && spec.out.find('\n') == spec.out.size() - 1) << "not one line: " << path;
        json fragment = json::parse(spec.out);
        EXPECT_EQ(fragment["paths"].size(), 1u);
        fragments[method + " " + path] = std::move(fragment);
    }
    // An empty array means that no fragment had a problem; otherwise the failure prints the whole
    // list.
    EXPECT_EQ(run_node(kCheckScript, fragments), json::array());
    EXPECT_EQ(docs.requests_to("/openapi.json").size(), 1u);  // one fetch, then the cache
}

INSTANTIATE_TEST_SUITE_P(Documents, RealOpenApiTest,
                         ::testing::Values("3.0/json/star-trek.json", "3.0/json/circular.json", "3.0/json/schema-circular.json",
                                           "3.0/json/security.json", "3.1/json/train-travel.json"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "3.0/json/star-trek.json" becomes "3_0_json_star_trek_json". Names
                             // must stay unique: two paths that differ only in punctuation would
                             // collide.
                             std::string name = info.param;
                             for (char& c : name) {
                                 // The cast is needed because `isalnum` is undefined for negative
                                 // values, which a plain `char` can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace lmr::e2e
