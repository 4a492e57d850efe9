/*
 * Checks the command line of `lmr api` from words to parsed arguments, then the choice of HTTP
 * method and the shell completion of paths and methods. The grammar tests go through one helper
 * that parses against the full root command, so they also cover how `api` and its `ls` subcommand
 * share the line. Two thin wrappers on it pick out the part a test wants. The completion tests
 * feed hand-made operations and a small document to the candidate builders, and end with an
 * environment that throws.
 */
#include <gtest/gtest.h>

#include "cli/parser.hpp"
#include "commands/api/grammar.hpp"
#include "commands/api/run.hpp"
#include "completions/api_completers.hpp"
#include "main/root_command.hpp"
#include "public_api/completion.hpp"

namespace lmr::commands::api_command {
namespace {

// The parse of `lmr <words>`: the api arguments (and those of `ls` when
// chosen), or the usage error's kind.
struct Parsed {
    Args args;
    std::optional<ListArgs> ls;
};
// Returns a variant so that refusal tests can compare the error kind while the others read the
// arguments. The words must name a subcommand, because the code below dereferences it without a
// check.
std::variant<Parsed, cli::UsageError::Kind> parse_api(std::vector<std::string> words, const EnvVars& env = MapEnv{}) {
    // Built on the first call and shared by later ones; it is const, so one parse cannot change
    // the grammar for the next.
    static const cli::Command root = main::build_root_command();
    // The list was passed by value, so adding the program name leaves the caller's words as they
    // were.
    words.insert(words.begin(), "lmr");
    auto outcome = cli::parse(root, words, env);
    if (auto* error = std::get_if<cli::UsageError>(&outcome)) return error->kind;
    auto& matches = std::get<cli::Matches>(outcome);
    const cli::Matches& api = *matches.subcommand();
    Parsed parsed{cli::read<Args>(api), std::nullopt};
    if (api.subcommand_name() == "ls") parsed.ls = cli::read<ListArgs>(*api.subcommand());
    // Looked at after the reads above, so a fault that they leave in the matches would fail the
    // test too.
    EXPECT_FALSE(matches.fault()) << *matches.fault();
    return parsed;
}

// A failed parse is recorded as a test failure and then gives an empty optional, so `std::get`
// does not throw. An empty result without a failure means that `ls` was not chosen.
std::optional<ListArgs> ls_of(std::vector<std::string> words) {
    auto parsed = parse_api(std::move(words));
    EXPECT_TRUE(std::holds_alternative<Parsed>(parsed));
    return std::holds_alternative<Parsed>(parsed) ? std::get<Parsed>(parsed).ls : std::nullopt;
}

// On a usage error this records a failure and returns default arguments, so the checks that follow
// still run.
Args args_of(std::vector<std::string> words, const EnvVars& env = MapEnv{}) {
    auto parsed = parse_api(std::move(words), env);
    EXPECT_TRUE(std::holds_alternative<Parsed>(parsed));
    return std::holds_alternative<Parsed>(parsed) ? std::get<Parsed>(parsed).args : Args{};
}

TEST(ApiGrammar, ReadsEveryArgument) {
    const std::vector<std::string> every = {"api", "v1/pages", "title=Hi", "count:=3", "X-A:b", "-d", "{}", "-X", "patch",
                                            "--lumora-version", "v", "--file", "f.bin"};
    // The first positional word becomes the path and the rest stay raw and in order: `count:=3` is
    // not split here. The method also stays as typed, `patch`; upper case comes from
    // `resolve_api_method`.
    Args a = args_of(every);
    EXPECT_EQ(a.path, "v1/pages");
    EXPECT_EQ(a.inputs, (std::vector<std::string>{"title=Hi", "count:=3", "X-A:b"}));
    EXPECT_EQ(a.data, "{}");
    EXPECT_EQ(a.method, "patch");
    EXPECT_EQ(a.lumora_version, "v");
    EXPECT_EQ(a.file, std::filesystem::path("f.bin"));
    EXPECT_FALSE(a.help || a.spec || a.docs || ls_of(every));

    EXPECT_TRUE(args_of({"api", "--help"}).help);
    Args with_path = args_of({"api", "/v1/users", "-h"});
    EXPECT_TRUE(with_path.help);
    EXPECT_EQ(with_path.path, "/v1/users");
    EXPECT_EQ(args_of({"api", "/v1/x", "--data", "1", "--method", "GET"}).method, "GET");

    // Options before `ls` belong to `api` and those after it to `ls`. The word `ls` picks the
    // subcommand, so it must not show up as the path.
    Args ls = args_of({"api", "-X", "get", "ls", "--json"});
    auto ls_args = ls_of({"api", "-X", "get", "ls", "--json"});
    ASSERT_TRUE(ls_args);
    EXPECT_TRUE(ls_args->json);
    EXPECT_FALSE(ls.path);
    EXPECT_EQ(ls.method, "get");
    EXPECT_TRUE(ls_of({"api", "ls", "-h"})->help);
}

TEST(ApiGrammar, RefusesArgumentsThatNeedAPathOrConflict) {
    using Kind = cli::UsageError::Kind;
    // The first three rows give an option but no path. The conflicts pair `--spec` or `--docs`
    // with each other or with something that describes a request: an input, a body or a file. The
    // last row ends before the value of `-X`.
    const std::pair<std::vector<std::string>, Kind> refusals[] = {
        {{"api", "--spec"}, Kind::MissingRequiredArgument},
        {{"api", "-X", "GET"}, Kind::MissingRequiredArgument},
        {{"api", "--file", "f"}, Kind::MissingRequiredArgument},
        {{"api", "/v1/x", "--spec", "--docs"}, Kind::ArgumentConflict},
        {{"api", "/v1/x", "--docs", "a=1"}, Kind::ArgumentConflict},
        {{"api", "/v1/x", "--spec", "-d", "{}"}, Kind::ArgumentConflict},
        {{"api", "/v1/x", "--spec", "--file", "f"}, Kind::ArgumentConflict},
        {{"api", "ls", "--json", "--plain"}, Kind::ArgumentConflict},
        {{"api", "/v1/x", "-X"}, Kind::MissingValue},
    };
    for (const auto& [words, kind] : refusals) {
        auto parsed = parse_api(words);
        ASSERT_TRUE(std::holds_alternative<cli::UsageError::Kind>(parsed)) << words.back();
        EXPECT_EQ(std::get<cli::UsageError::Kind>(parsed), kind) << words.back();
    }
}

TEST(ApiGrammar, AnExportedVersionVariableDoesNotCountAsAnOption) {
    MapEnv env{{"LUMORA_API_VERSION", "2026-03-11"}};
    // `--help` without a path must still parse while the variable is set.
    EXPECT_TRUE(args_of({"api", "--help"}, env).help);
    EXPECT_FALSE(args_of({"api", "/v1/x"}, env).lumora_version);  // the command applies it
}

TEST(ResolveApiMethod, InfersOrChecksTheMethod) {
    // With no method given, either flag alone turns the default GET into POST.
    EXPECT_EQ(resolve_api_method(std::nullopt, false, false).value(), "GET");
    EXPECT_EQ(resolve_api_method(std::nullopt, true, false).value(), "POST");
    EXPECT_EQ(resolve_api_method(std::nullopt, false, true).value(), "POST");
    // A given method wins over the flags and is upper-cased: `get` with the first flag set gives
    // GET, not POST.
    EXPECT_EQ(resolve_api_method("get", true, false).value(), "GET");
    // The method need not be a well-known one, but `x-é` below fails because HTTP method names are
    // limited to certain ASCII characters.
    EXPECT_EQ(resolve_api_method("purge", false, false).value(), "PURGE");
    EXPECT_EQ(resolve_api_method("x-é", false, false).error().message(), "Invalid HTTP method `x-é`.");
    // The method as typed, a control in it shown by its code point.
    for (auto [bad, shown] : {std::pair{"GE T", "GE T"}, {"", ""}, {"GET\r\n", "GET\\u{d}\\u{a}"}, {"a:b", "a:b"}}) {
        auto refused = resolve_api_method(bad, false, false);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().message(), "Invalid HTTP method `" + std::string(shown) + "`.");
        EXPECT_EQ(refused.error().hint(), "Use a standard method such as GET, POST, PATCH, PUT, or DELETE.");
    }
}

TEST(ApiCompletion, FindsThePathOnTheLine) {
    using W = std::vector<std::string>;
    EXPECT_EQ(completions::api_path_on_line(W{"lmr", "api", "v1/pages", "-X"}), "v1/pages");
    // The values of options must be skipped: `dev` is not the command and `{}` is not the path.
    EXPECT_EQ(completions::api_path_on_line(W{"lmr", "--env", "dev", "api", "-d", "{}", "/v1/x"}), "/v1/x");
    // After `--` a word that starts with a dash is a positional, so `-odd` is the path.
    EXPECT_EQ(completions::api_path_on_line(W{"lmr", "-v", "api", "--spec", "--", "-odd"}), "-odd");
    EXPECT_EQ(completions::api_path_on_line(W{"lmr", "api", "ls"}), std::nullopt);
    EXPECT_EQ(completions::api_path_on_line(W{"lmr", "api", "-X"}), std::nullopt);
    EXPECT_EQ(completions::api_path_on_line(W{"lmr", "workers", "x"}), std::nullopt);
}

TEST(ApiCompletion, BuildsPathAndMethodCandidates) {
    std::vector<public_api::OperationSummary> rows = {
        {"DELETE", "/v1/blocks/{block_id}", "Delete a block", {}, ""},
        {"GET", "/v1/blocks/{block_id}", "Retrieve a block", {}, ""},
        {"GET", "/v1/pages", "", {}, ""},
        {"GET", "/v1/pages/{page_id}", "Retrieve a page", {}, ""},
        {"GET", "/v1/users", "List users", {}, ""},
    };
    auto help = public_api::path_help_texts(rows);
    // Five rows give four entries because the two block operations share a path; their help is
    // joined with a semicolon.
    ASSERT_EQ(help.size(), 4u);
    EXPECT_EQ(help[0].second, "DELETE Delete a block; GET Retrieve a block");
    // An operation with an empty summary shows the bare method, with no space after it.
    EXPECT_EQ(help[1].second, "GET");

    auto values = [](const std::vector<public_api::CompletionCandidate>& cs) {
        std::vector<std::string> out;
        for (const auto& c : cs) out.push_back(c.value + "|" + c.key);
        return out;
    };
    // The flag decides whether the value keeps its leading slash, so that it matches what the user
    // typed. The key keeps the slash in both forms.
    EXPECT_EQ(values(public_api::path_completion_candidates(help, "/v1/pages", true)),
              (std::vector<std::string>{"/v1/pages|public-api-path:/v1/pages", "/v1/pages/{page_id}|public-api-path:/v1/pages/{page_id}"}));
    EXPECT_EQ(values(public_api::path_completion_candidates(help, "/v1/bl", false)),
              (std::vector<std::string>{"v1/blocks/{block_id}|public-api-path:/v1/blocks/{block_id}"}));
    EXPECT_EQ(public_api::path_completion_candidates(help, "/", false).size(), 4u);

    nlohmann::json doc = {{"paths",
                           {{"/v1/x",
                             {{"delete", {{"summary", "D"}}}, {"get", {{"summary", "G"}}}, {"patch", {{"summary", 3}}}, {"post", {{"summary", "P"}}}}}}}};
    auto ops = public_api::resolve_operations_for_path(doc, "/v1/x").value();
    // The prefix `P` drops DELETE and GET. PATCH stays although its summary is a number, and gets
    // empty help instead of failing the list.
    auto methods = public_api::method_completion_candidates(ops, "P");
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[0].value, "PATCH");
    EXPECT_EQ(methods[0].help, "");
    EXPECT_EQ(methods[1].value, "POST");
    EXPECT_EQ(methods[1].help, "P");
    EXPECT_EQ(methods[1].key, "public-api-method:/v1/x:POST");
}

// An environment that fails in the way no real one does.
class ThrowingEnv final : public EnvVars {
public:
    // Throws on any lookup, so the loader fails as soon as it asks for a variable.
    std::optional<std::string> get(std::string_view) const override { throw std::runtime_error("boom"); }
};

TEST(ApiCompletion, TheLoaderThreadNeverLetsAnExceptionEscape) {
    ThrowingEnv env;
    // An exception that leaves a thread's entry function ends the process, so the loader has to
    // turn it into an error value.
    auto loaded = public_api::run_public_api_completion_thread(env);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "Public API completion loading thread panicked.");
    // The completer hides the same failure behind an empty list, since completion has no place to
    // show an error.
    EXPECT_TRUE(public_api::complete_api_path("v1/", env).empty());
}

}  // namespace
}  // namespace lmr::commands::api_command
