// The check for local or workspace packages in a manifest or lockfile: texts,
// member names and a "workspaces" member, dependencies given as paths and
// npm's linked packages, read as events to the end of a JSON text and of
// every document of a YAML stream, so that a fault anywhere refuses it.
#include "projects/local_references.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "support/alias_lockfiles.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

// `text` as a file of its own, in memory.
platform::UniqueFd memory_file(const std::string& text) {
    platform::UniqueFd fd(::memfd_create("lockfile", MFD_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

// The verdict on `text` as a YAML file, or the failure's description.
std::expected<bool, std::string> yaml_verdict(const std::string& text) {
    const auto fd = memory_file(text);
    auto found = yaml_names_local_package(fd.get(), text.size());
    if (found) return *found;
    return std::unexpected(found.error().description);
}

// `text` (ASCII, or the one four-byte character it may hold) in UTF-16 with
// its byte order mark, little- or big-endian.
std::string utf16(std::string_view text, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    auto unit = [&](unsigned value) {
        const char high = static_cast<char>(value >> 8), low = static_cast<char>(value & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xF0) {
            const unsigned code = (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 | (text[i + 3] & 0x3Fu);
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
            i += 3;
            continue;
        }
        unit(static_cast<unsigned char>(text[i]));
    }
    return out;
}

std::string shown(const std::expected<bool, std::string>& verdict) {
    return verdict ? (*verdict ? "found" : "none") : "failed: " + verdict.error();
}

TEST(JsonLocalReferences, TextsMemberNamesAndWorkspaces) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {R"({"dependencies":{"shared":"file:../shared"}})", true},
        {R"({"dependencies":{"a":"link:../a"}})", true},
        {R"({"dependencies":{"a":"workspace:*"}})", true},
        {R"({"workspaces":[]})", true},
        {R"({"packages":{"x":{"workspaces":null}}})", true},
        {R"({"importers":{"file:../shared":{}}})", true},
        {R"(["a", ["b", "file:c"]])", true},
        // Either value of a member named twice counts.
        {R"({"a":"file:x","a":"1"})", true},
        {R"({"dependencies":{"a":"^1.0.0","c":"npm:file@1"},"description":"File:../b"})", false},
        {R"({"version":1,"flag":true,"none":null,"n":-1.5e3,"w":["workspaces"]})", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(json_names_local_package(text, JsonDocument::Manifest), expected) << text;
        EXPECT_EQ(json_names_local_package(text, JsonDocument::Lockfile), expected) << text;
    }
}

// npm and pnpm install a dependency given as a path from where they run, so
// in a clean directory elsewhere it names whatever lies there. A manifest
// names one in the maps they install; npm's lockfiles mark it "link": true.
// A path anywhere else in either is no dependency.
TEST(JsonLocalReferences, DependenciesGivenAsPaths) {
    using enum JsonDocument;
    struct Case {
        const char* text;
        JsonDocument document;
        bool found;
    };
    const Case cases[] = {
        {R"({"name":"app","dependencies":{"left-pad":"^1.3.0","shared":"../shared"}})", Manifest, true},
        {R"({"devDependencies":{"a":"./a"}})", Manifest, true},
        {R"({"optionalDependencies":{"a":"/srv/a"}})", Manifest, true},
        {R"({"dependencies":{"a":"~/a"}})", Manifest, true},
        {R"({"dependencies":{"a":"."}})", Manifest, true},
        {R"({"dependencies":{"a":".."}})", Manifest, true},
        {R"({"dependencies":{"a":"..\\a"}})", Manifest, true},
        {R"({"dependencies":{"a":"C:\\a"}})", Manifest, true},
        {R"({"dependencies":{"a":"./a.tgz"},"dependencies":{}})", Manifest, true},
        // An ordinary manifest is full of paths that are no dependency.
        {R"({"name":"app","main":"./index.js","bin":{"app":"./bin/app.js"},"files":["./dist","../shared"],)"
         R"("scripts":{"build":"node ../tools/build.js","dependencies":"./x"},"exports":{".":"./index.js"},)"
         R"("directories":{"lib":"./lib"},"repository":{"directory":"../mono"},"dependencies":{"a":"1.x"}})",
         Manifest, false},
        {R"({"dependencies":{"a":"npm:b@^1","c":"github:u/r","d":"https://x.test/d.tgz","e":"latest","f":"~1.2"}})",
         Manifest, false},
        {R"({"dependencies":{"a":{"b":"../x"}},"x":{"dependencies":{"a":"../a"}},"y":[{"devDependencies":{"a":"./a"}}]})",
         Manifest, false},
        {R"([{"dependencies":{"a":"../a"}}])", Manifest, false},
        {R"({"dependencies":["../a"]})", Manifest, false},
        {R"({"packages":{"node_modules/shared":{"resolved":"../shared","link":true},"../shared":{}}})", Lockfile, true},
        {R"({"dependencies":{"shared":{"version":"file:../shared"}}})", Lockfile, true},
        {R"({"packages":{"node_modules/a":{"link":false,"dev":true},"node_modules/b":{"link":0}}})", Lockfile, false},
        {R"({"link":true})", Manifest, false},
    };
    for (const auto& [text, document, expected] : cases)
        EXPECT_EQ(json_names_local_package(text, document), expected) << text;
}

// Specs as npm's own parser of them reads them: `local` where it installs
// the package from disk (a file or a directory, relative to where it runs),
// with what npm and pnpm make of each.
struct SpecCase {
    const char* spec;
    bool local;
};
const SpecCase kSpecs[] = {
    // "file:" in any case: npm takes the rest as a path; pnpm a path too.
    {"FILE:../x", true},
    {"File:x", true},
    // A slash in a spec that is no repository and no URL: a directory.
    {"libs/a/b", true},
    {"a/b/", true},
    {"github.com/u/r", true},
    {"@scope/x", true},
    {"a@b/c", true},
    // An ssh address on a host npm knows no repository on is a path to it.
    {"git@example.com:a/b.git", true},
    {"git@GitHub.com:a/b", true},
    // A single letter and a colon is a drive.
    {"x:y/z", true},
    // Tarball names, in any case: a file, unpacked by npm and by pnpm.
    {"x.tgz", true},
    {"x.tar.gz", true},
    {"x.tar", true},
    {"X.TGZ", true},
    // Blanks stop every other reading, so npm takes what is left as a path.
    {" ../x", true},
    {"../x ", true},
    {" a/b", true},
    {"a/b ", true},
    {"\ta/b", true},
    {"\xC2\xA0" "a/b", true},
    {" x.tgz", true},
    {" https://x.test/y.tgz", true},
    // Repositories: fetched with git, or from the host's archive.
    {"a/b", false},
    {"a/b#ref", false},
    {"a/b#feature/x", false},
    {"user/repo#semver:^1", false},
    {"~x/y", false},
    {"a/.b", false},
    {"a/b.tgz", false},
    {"github:a/b", false},
    {"gitlab:a/b", false},
    {"bitbucket:a/b", false},
    {"gist:abc", false},
    {"git+https://github.com/a/b.git", false},
    {"git+ssh://git@github.com:a/b.git", false},
    {"git@github.com:a/b.git", false},
    {"x@github.com/u/r", false},
    {"git@www.gitlab.com:a/b", false},
    {"x@git.sr.ht/~u/r", false},
    // URLs: downloaded.
    {"https://x.test/x.tgz", false},
    {"http://x.test/y", false},
    // The registry: tags, versions and ranges, and aliases to it; npm
    // refuses an alias to anything else, and a scheme it does not know.
    {"~", false},
    {"latest", false},
    {"^1.2.3", false},
    {" ^1.2.3", false},
    {">=1 <2", false},
    {"1.x || 2.x", false},
    {"1.0.0 - 2.0.0", false},
    {"*", false},
    {"", false},
    {"x.tgz.bak", false},
    {"npm:@scope/pkg@^1", false},
    {"npm:b@^1", false},
    {"NPM:b@1", false},
    {"npm:../x", false},
    {"ssh:x/y", false},
};

// A spec is read so in every map of dependencies that npm installs from a
// root manifest, and as a lockfile's "resolved", from which npm ci fetches
// the package: "../shared.tgz" there is the file beside the directory where
// the install runs.
TEST(JsonLocalReferences, SpecsThatNpmInstallsFromDisk) {
    using enum JsonDocument;
    for (const auto& [spec, local] : kSpecs) {
        SCOPED_TRACE(spec);
        const std::string quoted = nlohmann::json(spec).dump();
        for (const char* map : {"dependencies", "devDependencies", "optionalDependencies", "peerDependencies"})
            EXPECT_EQ(json_names_local_package(std::string(R"({")") + map + R"(":{"x":)" + quoted + "}}", Manifest), local) << map;
        EXPECT_EQ(json_names_local_package(R"({"packages":{"node_modules/x":{"version":"1.0.0","resolved":)" + quoted + "}}}",
                                           Lockfile),
                  local);
        EXPECT_EQ(json_names_local_package(R"({"lockfileVersion":1,"dependencies":{"x":{"resolved":)" + quoted + "}}}", Lockfile),
                  local);
    }
}

// Where the machine has node and npm's own parser of specs (npm's, or
// Debian's beside its npm), that parser's verdict on each of `specs`: a
// file or a directory. Nothing where neither is there.
std::vector<std::vector<bool>> npm_verdicts(const std::vector<std::string>& specs) {
    std::vector<std::vector<bool>> verdicts;
    if (!platform::find_on_path("node")) return verdicts;
    nlohmann::json input = specs;
    for (const char* dir : {"/usr/lib/node_modules/npm/node_modules/npm-package-arg", "/usr/share/nodejs/npm-package-arg",
                            "/usr/local/lib/node_modules/npm/node_modules/npm-package-arg"}) {
        if (::access((std::string(dir) + "/package.json").c_str(), R_OK) != 0) continue;
        platform::ProcessSpec node;
        node.argv = {"node", "-e",
                     "const npa = require(process.argv[1]);\n"
                     "const specs = JSON.parse(require('fs').readFileSync(0, 'utf8'));\n"
                     "console.log(JSON.stringify(specs.map(s => {\n"
                     "  try { return ['file', 'directory'].includes(npa.resolve('x', s, '/work').type); } catch { return false; }\n"
                     "})));",
                     dir};
        node.in = platform::Stdio::Pipe;
        node.stdin_data = input.dump();
        auto ran = platform::run_process(node);
        EXPECT_TRUE(ran && ran->exit_code == 0) << dir << ": " << (ran ? ran->err : "node did not start");
        if (!ran || ran->exit_code != 0) continue;
        verdicts.push_back(nlohmann::json::parse(ran->out).get<std::vector<bool>>());
    }
    return verdicts;
}

// Where the machine has npm, its own parser of specs gives each of the
// table's specs the verdict the table does.
TEST(JsonLocalReferences, TheTableIsWhatNpmsParserSays) {
    std::vector<std::string> specs;
    for (const auto& entry : kSpecs) specs.emplace_back(entry.spec);
    const auto verdicts = npm_verdicts(specs);
    if (verdicts.empty()) GTEST_SKIP() << "node or npm's npm-package-arg is not installed";
    for (const auto& verdict : verdicts) {
        ASSERT_EQ(verdict.size(), std::size(kSpecs));
        for (std::size_t i = 0; i < verdict.size(); ++i) EXPECT_EQ(verdict[i], kSpecs[i].local) << kSpecs[i].spec;
    }
}

// Specs made of every prefix (a scheme, an ssh user, blanks before
// either), host, separator, path and suffix: npm's parser and the check
// agree on each. Left out are what npm reads apart on Windows alone (a
// leading "\\") and escapes ("%") that do not decode, which npm reads as
// a path where they break a repository's name.
TEST(JsonLocalReferences, AGeneratedTableIsWhatNpmsParserSays) {
    const char* prefixes[] = {"", " ", "\t", "git@", " git@", "x@", "git+ssh://git@", "ssh://", "https://", " https://",
                              "git://", "github:", " github:", "gitlab:", " gist:", "\xC2\xA0" "github:", "npm:"};
    const char* hosts[] = {"", "github.com", "gitlab.com", "bitbucket.org", "gist.github.com", "git.sr.ht", "www.github.com",
                           "GitHub.com", "example.com"};
    const char* separators[] = {":", "/"};
    const char* paths[] = {"a", "a/b", "a/b/c", "a/b/tree/c", "a/b/-/c", "a/b/get", "a/b/raw", "a/b/archive", "~a/b", "a//b",
                           "/a/b", ".a/b", "a/.git"};
    const char* suffixes[] = {"", ".git", ".tgz", ".tar.gz", "#ref", "#a/b", "/", " "};
    std::vector<std::string> specs;
    for (const char* prefix : prefixes)
        for (const char* host : hosts)
            for (const char* separator : separators)
                for (const char* path : paths)
                    for (const char* suffix : suffixes) {
                        if (*host == '\0' && *separator == ':') continue;
                        specs.push_back(std::string(prefix) + host + (*host ? separator : "") + path + suffix);
                    }
    const auto verdicts = npm_verdicts(specs);
    if (verdicts.empty()) GTEST_SKIP() << "node or npm's npm-package-arg is not installed";
    for (const auto& verdict : verdicts) {
        ASSERT_EQ(verdict.size(), specs.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            const bool ours = is_path_spec(specs[i]);
            if (ours != verdict[i] && ++wrong <= 40) ADD_FAILURE() << "\"" << specs[i] << "\": npm " << verdict[i] << ", ours " << ours;
        }
        EXPECT_EQ(wrong, 0u) << "of " << specs.size();
    }
}

// npm's lockfile loader takes a package entry as a link when its "link" is
// true as JavaScript's `if` reads it, and links the path its "resolved"
// names; the project's own entry ("") is never one. A "link" anywhere else
// is a package so named.
TEST(JsonLocalReferences, LinksAsNpmsLoaderReadsThem) {
    auto entry = [](const std::string& link) {
        return R"({"lockfileVersion":3,"packages":{"":{"name":"app"},"node_modules/shared":{"version":"1.0.0","link":)" + link + "}}}";
    };
    const std::pair<std::string, bool> cases[] = {
        {"true", true},
        {"1", true},
        {"-1", true},
        {"0.5", true},
        {R"("true")", true},
        {R"("false")", true},
        {R"("0")", true},
        {"{}", true},
        {"[]", true},
        {R"({"a":[]})", true},
        {"false", false},
        {"0", false},
        {"-0", false},
        {"0.0", false},
        {"0e5", false},
        {R"("")", false},
        {"null", false},
    };
    for (const auto& [link, expected] : cases) EXPECT_EQ(json_names_local_package(entry(link), JsonDocument::Lockfile), expected) << link;
    const char* not_links[] = {
        // A package named "link", and one named "resolved", as dependencies.
        R"({"packages":{"":{"dependencies":{"link":"^1.0.0","resolved":"^2.0.0"}},)"
        R"("node_modules/a":{"version":"1.0.0","resolved":"https://registry.npmjs.org/a/-/a-1.0.0.tgz",)"
        R"("dependencies":{"link":"^1.0.0"},"peerDependencies":{"link":"*"}}}})",
        R"({"lockfileVersion":1,"dependencies":{"link":{"version":"1.0.0","requires":{"link":"1"}}}})",
        R"({"packages":{"":{"link":true}}})",
        R"({"link":true,"x":{"packages":{"node_modules/a":{"link":true}}}})",
        R"({"packages":{"node_modules/a":{"x":{"link":true}}}})",
        R"({"packages":[{"link":true}]})",
    };
    for (const char* text : not_links) EXPECT_EQ(json_names_local_package(text, JsonDocument::Lockfile), false) << text;
}

// npm installs an override's spec in place of the package's own, flat or
// nested, "." naming the spec of the package whose dependencies are
// overridden; a "$name" stands for the root's own dependency. An older
// lockfile's tree gives each package's "version", which npm ci links from
// disk when it is a path.
TEST(JsonLocalReferences, OverridesAndAnOlderLockfilesVersions) {
    using enum JsonDocument;
    struct Case {
        const char* text;
        JsonDocument document;
        bool found;
    };
    const Case cases[] = {
        {R"({"overrides":{"is-number":"../lp"}})", Manifest, true},
        {R"({"overrides":{"is-odd":{"is-number":"/abs/lp"}}})", Manifest, true},
        {R"({"overrides":{"is-odd":{".":"./lp","is-number":"^7"}}})", Manifest, true},
        {R"({"overrides":{"a@1":{"b":{"c":{"d":"libs/a/b"}}}}})", Manifest, true},
        {R"({"overrides":{"a":"x.tgz"}})", Manifest, true},
        {R"({"overrides":{"a":"1.2.3","b":"^2","c":"$c","d":{".":"~1","e":"$@scope/e"},"@s/f":"npm:g@1","h":"latest"}})",
         Manifest, false},
        {R"({"x":{"overrides":{"a":"../a"}},"overrides":"../a"})", Manifest, false},
        {R"({"overrides":{"a":"../a"}})", Lockfile, false},
        {R"({"lockfileVersion":1,"dependencies":{"shared":{"version":"../shared"}}})", Lockfile, true},
        {R"({"lockfileVersion":1,"dependencies":{"shared":{"version":"/abs/shared"}}})", Lockfile, true},
        {R"({"lockfileVersion":1,"dependencies":{"a":{"version":"1.0.0","dependencies":{"b":{"version":"./b"}}}}})", Lockfile, true},
        {R"({"lockfileVersion":1,"dependencies":{"a":{"version":"1.0.0","dependencies":{"b":{"version":"2.0.0",)"
         R"("dependencies":{"c":{"version":"../c"}}}}}}})",
         Lockfile, true},
        {R"({"lockfileVersion":1,"dependencies":{"a":{"version":"1.0.0","requires":{"version":"../x"}},)"
         R"("b":{"version":"github:u/b#0123","dependencies":{"c":{"version":"2.0.0"}}}},"version":"../x"})",
         Lockfile, false},
        {R"({"lockfileVersion":1,"x":{"dependencies":{"a":{"version":"../a"}}},"dependencies":{"a":{"x":{"version":"../a"}}}})",
         Lockfile, false},
        {R"({"packages":{"":{"dependencies":{"a":{"version":"../a"}}},"node_modules/a":{"version":"../a"}}})", Lockfile, false},
    };
    for (const auto& [text, document, expected] : cases)
        EXPECT_EQ(json_names_local_package(text, document), expected) << text;
}

// What an ordinary manifest holds outside its dependencies, paths and all,
// and the registry's specs in them, name no local package.
TEST(JsonLocalReferences, PathsOutsideTheDependenciesAndRegistrySpecs) {
    const char* manifests[] = {
        R"({"name":"app","main":"./dist/index.js","module":"../esm/index.js","types":"dist/index.d.ts",)"
        R"("bin":{"app":"./bin/app.js"},"files":["./dist","../shared","libs/a/b","x.tgz"],)"
        R"("exports":{".":{"import":"./esm/index.js","require":"../cjs/index.js"}},"browser":{"./a.js":"./b.js"},)"
        R"("scripts":{"build":"node ../tools/build.js","pack":"tar -czf ../app.tgz ."},"directories":{"lib":"libs/a"}})",
        // Peers' options, and overrides given as versions or references.
        R"({"peerDependenciesMeta":{"../x":{"optional":true}},"overrides":{"a":"^1","b":{"c":"$c"}},)"
        R"("resolutions":{"d":"../d.tgz"},"pnpm":{"overrides":{"e":"libs/e"}}})",
        // Maps of dependencies below the top level are no root project's.
        R"({"x":{"dependencies":{"a":"libs/a"},"peerDependencies":{"b":"../b"}},"y":[{"optionalDependencies":{"c":"c.tgz"}}]})",
        R"({"dependencies":{"a":"^1.2.3","b":"a/b","c":"github:u/r#v1","d":"npm:@scope/d@^1","e":"latest","f":"~",)"
        R"("g":"https://x.test/g.tgz","h":"git+ssh://git@github.com:u/h.git","i":">=1 <2","j":"*","k":""},)"
        R"("peerDependencies":{"react":"^18 || ^19"},"devDependencies":{"t":"1.x || 2.x"}})",
    };
    for (const char* text : manifests) EXPECT_EQ(json_names_local_package(text, JsonDocument::Manifest), false) << text;
    // Every "resolved" that npm writes for a package from a registry or a
    // repository.
    EXPECT_EQ(json_names_local_package(
                  R"({"packages":{"node_modules/a":{"resolved":"https://registry.npmjs.org/a/-/a-1.0.0.tgz"},)"
                  R"("node_modules/b":{"resolved":"git+ssh://git@github.com/u/b.git#0123456789abcdef0123456789abcdef01234567"},)"
                  R"("node_modules/c":{"resolved":"https://codeload.github.com/u/c/tar.gz/0123"}}})",
                  JsonDocument::Lockfile),
              false);
}

// The reading keeps a stack of its own, a bit a level: a manifest may nest a
// million deep, as JSON lets it.
TEST(JsonLocalReferences, NestingHundredsOfThousandsDeep) {
    constexpr std::size_t kDepth = 300'000;
    auto arrays = [&](const std::string& leaf) { return std::string(kDepth, '[') + leaf + std::string(kDepth, ']'); };
    std::string objects;
    for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"a":)";
    objects += R"({"workspaces":1})" + std::string(kDepth, '}');
    const std::pair<std::string, bool> cases[] = {{arrays(R"("file:x")"), true}, {arrays(R"("x")"), false}, {objects, true}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(json_names_local_package(text, JsonDocument::Manifest), expected);
}

// The whole text is read, so what comes after a name found is judged too.
TEST(JsonLocalReferences, TheReadersOwnErrorsAreItsText) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"a":)", "[json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing value - "
                     "unexpected end of input; expected '[', '{', or a literal"},
        {"[1e999]", "[json.exception.out_of_range.406] number overflow parsing '1e999'"},
        {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
             "unexpected end of input; expected '[', '{', or a literal"},
        {R"({"name":"app","scripts":{"build":"true"},"dependencies":{"a":"file:x")",
         "[json.exception.parse_error.101] parse error at line 1, column 70: syntax error while parsing object - "
         "unexpected end of input; expected '}'"},
        {R"({"name":"app","lockfileVersion":3,"a":"file:x",)",
         "[json.exception.parse_error.101] parse error at line 1, column 48: syntax error while parsing object key - "
         "unexpected end of input; expected string literal"},
        {R"({"a":"link:x"} trailing)", "[json.exception.parse_error.101] parse error at line 1, column 18: syntax error while "
                                       "parsing value - invalid literal; last read: '\"link:x\"} tra'; expected end of input"},
        // The reader would end the text at a NUL byte and take the value
        // before it alone.
        {std::string(R"({"name":"app","scripts":{"build":"true"}})") + '\0' + R"({"workspaces":["x"]})",
         "parse error at line 1, column 42: unexpected NUL byte; expected end of input"},
        {std::string("{\"a\":\"file:x\"}\n  ") + '\0', "parse error at line 2, column 3: unexpected NUL byte; expected end of input"},
        {std::string("[\"a\0\"]", 6),
         "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid string: "
         "control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"a<U+0000>'"},
    };
    for (const auto& [text, message] : cases) {
        for (const auto document : {JsonDocument::Manifest, JsonDocument::Lockfile}) {
            auto found = json_names_local_package(text, document);
            ASSERT_FALSE(found) << text;
            EXPECT_EQ(found.error(), message);
        }
    }
}

TEST(YamlLocalReferences, EveryTextAndKeyOfEveryDocument) {
    const std::pair<std::string, bool> cases[] = {
        {"importers:\n  .:\n    dependencies:\n      s: {specifier: link:../s, version: link:../s}\n", true},
        {"a: [x, 'file:y']\n", true},
        {"a: \"workspace:*\"\n", true},
        {"a: !!str link:x\n", true},
        {"a: |\n  file:x\n", true},
        {"file:../x: 1\n", true},
        {"workspaces: []\n", true},
        {"\"workspaces\": 1\n", true},
        {"? workspaces\n", true},
        {"a: [{workspaces: 1}]\n", true},
        {"a: workspaces\nb: [workspaces]\nc: File:x\nd: npm:file@1\ne: ' link:x'\n", false},
        {"", false},
        {"# only a comment\n", false},
        // A key that is itself a collection counts by the texts inside it.
        {"? [link:x]\n: 1\n", true},
        {"? {workspaces: 1}\n: v\n", true},
        {"? [workspaces]\n: v\n", false},
        // A key met twice counts with either value.
        {"a: file:x\na: '1'\n", true},
        // An alias adds nothing: what it names was read at its anchor.
        {"? {a: &l link:../s}\n: 1\nb: *l\n", true},
        {"base: &b {x: 1}\nuse: *b\n<<: *b\n", false},
        // Every document of the stream, as pnpm writes its own pins first.
        {"---\nlockfileVersion: '9.0'\n---\nimporters:\n  .:\n    dependencies:\n      s: link:../s\n", true},
        {"a: 1\n---\nb: 2\n...\n---\nc: [workspace:^]\n", true},
        {"---\na: 1\n---\nb: 2\n", false},
        // A byte order mark, and lines ended by CR LF.
        {"\xEF\xBB\xBFimporters:\n  .: {dependencies: {s: link:../s}}\n", true},
        {"\xEF\xBB\xBFlockfileVersion: '9.0'\n", false},
        {"lockfileVersion: '9.0'\r\nimporters:\r\n  .:\r\n    dependencies:\r\n      s: link:../s\r\n", true},
        {"lockfileVersion: '9.0'\r\nimporters:\r\n  .: {}\r\n", false},
        // Aliases of aliases that double at every level cost their text.
        {testing::alias_bomb(60), false},
        {testing::alias_bomb_key(60), false},
        {testing::alias_bomb(60) + "z: link:x\n", true},
        {"a: &a [*a]\n", false},
        {testing::ordinary_pnpm_lockfile(500), false},
        {testing::ordinary_pnpm_lockfile(500) + "  local@1.0.0:\n    resolution: {directory: ../local, type: directory}\n"
                                                "    version: file:../local\n",
         true},
        // An alias stands for the scalar "workspaces" as a key, and for
        // the node its anchor last named.
        {"names: [&w workspaces]\n*w : [packages/a]\n", true},
        {"a: &w other\nb: &w workspaces\n*w : 1\n", true},
        {"a: &w workspaces\nb: &w other\n*w : 1\n", false},
        {"a: &w workspaces\nb: *w\nc: [*w]\n", false},
        {"a: &w [workspaces]\n*w : 1\n", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(shown(yaml_verdict(text)), expected ? "found" : "none");
    }
}

// pnpm writes `resolution: {directory: ../shared, type: directory}` for a
// package it copies from a directory, and installs it from that directory,
// relative to the lockfile, whatever the package's key and version say.
TEST(YamlLocalReferences, AResolutionThatNamesADirectory) {
    auto package = [](const std::string& resolution) {
        return "lockfileVersion: '9.0'\nimporters:\n  .:\n    dependencies:\n      shared:\n        specifier: 1.0.0\n"
               "        version: 1.0.0\npackages:\n  shared@1.0.0:\n    resolution: " + resolution + "\nsnapshots:\n  shared@1.0.0: {}\n";
    };
    const std::pair<std::string, bool> cases[] = {
        {package("{directory: ../shared, type: directory}"), true},
        {package("{type: directory, directory: /tmp/shared}"), true},
        {package("{directory: ../shared}"), true},
        {package("{type: directory}"), true},
        {package("{directory: [../shared]}"), true},
        {package("\n      directory: ../shared\n      type: directory"), true},
        {package("{\"directory\": '../shared', 'type': \"directory\"}"), true},
        {package("{integrity: sha512-AAAA}"), false},
        {package("{integrity: sha512-AAAA, tarball: https://registry.example/shared/-/shared-1.0.0.tgz}"), false},
        {package("{type: git, repo: https://github.com/u/shared.git, commit: 0123abc}"), false},
        {package("{tarball: https://x.test/directory.tgz, path: directory}"), false},
        // "directory" and "type" anywhere but in a resolution, and a
        // resolution that is no mapping, or a key.
        {"packages:\n  a@1.0.0:\n    resolution: {integrity: sha512-A}\n    type: directory\n    directory: ../a\n", false},
        {"importers:\n  .:\n    dependencies:\n      resolution:\n        specifier: ^1.0.0\n        version: 1.0.0\n"
         "      directory: {specifier: 1.0.0, version: 1.0.0}\n      type: {specifier: 1.0.0, version: 1.0.0}\n", false},
        {"a:\n  resolution: [directory, {type: directory}]\n  b: {resolution: directory}\n", false},
        {"? {resolution: x}\n: {directory: ../x}\n? resolution\n: {x: {directory: ../x}}\n", false},
        {"resolution: {a: {type: directory}, type: [directory], b: type}\n", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shown(yaml_verdict(text)), expected ? "found" : "none");
    }
}

// pnpm's reader of the lockfile applies aliases and merge keys: a
// resolution that an alias stands for, or that merges a mapping naming a
// directory, is that directory, with the mapping's own keys over merged
// ones and an earlier source over a later one. The verdicts are what that
// reader builds of each.
TEST(YamlLocalReferences, AResolutionBehindAnAliasOrAMergeKey) {
    auto lockfile = [](const std::string& anchored, const std::string& resolution) {
        return "lockfileVersion: '9.0'\n" + anchored + "importers:\n  .:\n    dependencies:\n      shared:\n"
               "        specifier: 1.0.0\n        version: 1.0.0\npackages:\n  shared@1.0.0:\n    resolution: " + resolution +
               "\nsnapshots:\n  shared@1.0.0: {}\n";
    };
    const std::string dir = "base: &r {directory: ../shared, type: directory}\n";
    const std::string typed = "base: &r {type: directory}\n";
    const std::pair<std::string, bool> cases[] = {
        {lockfile(dir, "*r"), true},
        {lockfile(dir, "{<<: *r}"), true},
        {lockfile("base: &r {directory: ../shared}\n", "{<<: *r}"), true},
        {lockfile(typed, "{<<: [*r]}"), true},
        {lockfile(typed + "git: &g {type: git}\n", "{<<: [*r, *g]}"), true},
        {lockfile("", "{<<: {type: directory}}"), true},
        {lockfile("", "{<<: [{integrity: sha512-A}, {<<: {directory: ../x}}]}"), true},
        {lockfile("", "{!!merge <<: {type: directory}}"), true},
        {lockfile("t: &t directory\n", "{type: *t}"), true},
        {lockfile("k: &k directory\n", "{*k : ../shared}"), true},
        {lockfile("k: &k resolution\n", "{integrity: sha512-A}\n  other@1.0.0:\n    *k : {type: directory}"), true},
        {lockfile("list: &l [{integrity: sha512-A}, {type: directory}]\n", "{<<: *l}"), true},
        {lockfile(typed, "&q {<<: *r}\n  other@1.0.0:\n    resolution: *q"), true},
        // A collection's anchor names it once it ends, whatever an anchor
        // of the same name inside it named.
        {lockfile("base: &r {a: &r {type: directory}}\n", "*r"), false},
        {lockfile("base: &r {a: &r x, type: directory}\n", "*r"), true},
        // Its own keys stand over merged ones; an earlier source over a later.
        {lockfile(typed, "{<<: *r, type: git}"), false},
        {lockfile(typed, "{type: git, <<: *r}"), false},
        {lockfile(typed + "git: &g {type: git}\n", "{<<: [*g, *r]}"), false},
        {lockfile("", "{<<: {type: git}, <<: {type: directory}}"), false},
        // What is no merge key, or merges nothing.
        {lockfile("", "{\"<<\": {type: directory}}"), false},
        {lockfile("", "{'<<': {directory: ../x}}"), false},
        {lockfile("", "{!!str <<: {type: directory}}"), false},
        {lockfile("k: &k <<\n", "{*k : {type: directory}}"), false},
        {lockfile(typed, "{<<: [[*r]]}"), false},
        {lockfile("", "&a {<<: *a}"), false},
        {lockfile(typed, "[*r]"), false},
        {lockfile("list: &l [{type: directory}]\n", "*l"), false},
        {lockfile("base: &r {integrity: sha512-A}\n", "*r"), false},
        {lockfile("t: &t git\n", "{type: *t}"), false},
        // A merge key anywhere but in a resolution merges into no resolution.
        {lockfile(typed, "{integrity: sha512-A}\n    engines: {<<: *r}"), false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shown(yaml_verdict(text)), expected ? "found" : "none");
    }
}

TEST(YamlLocalReferences, TheReadersOwnErrorsWithTheirPlace) {
    const std::pair<std::string, std::string> cases[] = {
        {"importers: [unclosed\n",
         "while parsing a flow sequence at line 1, column 12: did not find expected ',' or ']' at line 2, column 1"},
        {"a: 1\n b: 2\n", "mapping values are not allowed in this context at line 2, column 3"},
        {"a: b\n\tc: d\n", "while scanning a plain scalar at line 1, column 4: found a tab character that violates "
                           "indentation at line 2, column 1"},
        {"a: 1\nb: \xFF\n", "invalid leading UTF-8 octet (#xFF) at line 2, column 4"},
        {"a: *\n", "while scanning an alias at line 1, column 4: did not find expected alphabetic or numeric character "
                   "at line 1, column 5"},
        // Nothing is found before the fault in the second document.
        {"---\na: 1\n---\n]\n", "while parsing a block node at line 4, column 1: did not find expected node content at line 4, "
                             "column 1"},
        // What is found before a fault does not spare the file.
        {"a: link:x\nb: [unclosed\n",
         "while parsing a flow sequence at line 2, column 4: did not find expected ',' or ']' at line 3, column 1"},
        {"workspaces: [a]\n---\n- \xC0\n", "invalid trailing UTF-8 octet (#x0A) at line 3, column 3"},
        // An alias names an anchor before it in its own document.
        {"a: *nowhere\n", "found undefined alias at line 1, column 4"},
        {"a: link:x\nb: [*later, &later 1]\n", "found undefined alias at line 2, column 5"},
        {"a: &x 1\n---\nb: *x\n", "found undefined alias at line 3, column 4"},
        // A faulty byte is placed as the reader counts: characters, in the
        // stream's encoding, past a byte order mark, with CR, LF, CR LF,
        // NEL, LS and PS ending lines.
        {"\xEF\xBB\xBF" "a: \x01\n", "control characters are not allowed (#x01) at line 1, column 4"},
        {"a: 1\rb: 2\rc: \x01\r", "control characters are not allowed (#x01) at line 3, column 4"},
        {"a: 1\r\nb: 2\n\rc: \x01", "control characters are not allowed (#x01) at line 4, column 4"},
        {"a: 1\xC2\x85" "b: 2\xE2\x80\xA8" "c: 3\xE2\x80\xA9" "d: \x01", "control characters are not allowed (#x01) at line 4, column 4"},
        {"\xC3\xA9t\xC3\xA9: \xF0\x9F\x98\x80 \x01", "control characters are not allowed (#x01) at line 1, column 8"},
        {utf16("a: 1\nbb: \x01\n", false), "control characters are not allowed (#x01) at line 2, column 5"},
        {utf16("a: 1\r\n\xF0\x9F\x98\x80: \x01\n", true), "control characters are not allowed (#x01) at line 2, column 4"},
    };
    for (const auto& [text, description] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shown(yaml_verdict(text)), "failed: " + description);
    }
}

// The reader checks every open collection at each token: nesting is held
// to 64 levels, flow or block, past which a file of a few megabytes of
// brackets would take hours.
TEST(YamlLocalReferences, NestingPastSixtyFourLevelsIsRefused) {
    auto sequences = [](std::size_t levels, std::string_view leaf) {
        std::string text(levels, '[');
        text.append(leaf).append(levels, ']');
        return text;
    };
    std::string block;
    for (int level = 0; level < 65; ++level) block.append(2 * level, ' ').append("-\n");
    const std::string deepest = sequences(64, "link:x"), value = "a: " + sequences(64, ""), past = sequences(65, "link:x");
    const std::pair<std::string, std::string> cases[] = {
        {deepest, "found"},
        {value, "failed: nesting deeper than 64 levels at line 1, column 67"},
        {past, "failed: nesting deeper than 64 levels at line 1, column 65"},
        {std::string(10'000'000, '['), "failed: nesting deeper than 64 levels at line 1, column 65"},
        {block, "failed: nesting deeper than 64 levels at line 65, column 129"},
    };
    for (const auto& [text, verdict] : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(shown(yaml_verdict(text)), verdict);
    }
}

// The parser compares every %TAG directive of a document with all before
// it, and resolves each tag against them all: the directive lines of each
// document are counted as the bytes pass, and past 64 the stream is
// refused before the parser has the line. A "---" line starts the count
// again; lines are counted however the stream ends them and encodes them.
TEST(YamlLocalReferences, DirectivesPastSixtyFourADocumentAreRefused) {
    auto directives = [](std::size_t count, std::string_view line_end = "\n") {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text.append("%TAG !t").append(std::to_string(i)).append("! tag:x,").append(line_end);
        return text;
    };
    auto refused_at = [](int line) {
        return "failed: more than 64 directives before a document at line " + std::to_string(line) + ", column 1";
    };
    const std::string refused = refused_at(65);
    const std::pair<std::string, std::string> cases[] = {
        {directives(64) + "--- !t63!x link:x\n", "found"},
        {directives(64) + "--- a\n...\n" + directives(64) + "--- b\n", "none"},
        {directives(64) + "---\na: 1\n" + directives(64) + "---\tb\n", "none"},
        {directives(65) + "--- a\n", refused},
        {directives(50'000) + "--- a\n", refused},
        {"%YAML 1.1\n" + directives(64) + "--- a\n", refused},
        // Neither a line of four dashes nor one indented starts a document:
        // the parser stops at it.
        {directives(32) + "----\n" + directives(33) + "--- a\n", "failed: did not find expected <document start> at line 33, column 1"},
        {directives(32) + " ---\n" + directives(33) + "--- a\n", "failed: did not find expected <document start> at line 33, column 2"},
        {"# note\n" + directives(64, "\r\n") + "\r\n%TAG !z! y\r\n--- a\n", refused_at(67)},
        {directives(65, "\r"), refused},
        {directives(65, "\xC2\x85"), refused},
        {directives(65, "\xE2\x80\xA8"), refused},
        {utf16(directives(65) + "--- a\n", false), refused},
        {utf16(directives(65) + "--- a\n", true), refused},
        // A "%" anywhere but at a line's start is no directive.
        {"a: [" + std::string(100, ' ') + "'%x',\n  '%y']\nb: \"\n %z\"\n" + directives(64) + "--- c\n", "none"},
    };
    for (const auto& [text, verdict] : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(shown(yaml_verdict(text)), verdict);
    }
}

// The stream ends at the size it is given (the file's when it was opened),
// so a file that grows while it is read ends there.
TEST(YamlLocalReferences, ReadsNoFurtherThanTheSizeGiven) {
    const std::string first = "packages:\n  - a\n";
    const auto fd = memory_file(first);
    auto events = platform::YamlEvents::open(fd.get(), first.size());
    ASSERT_TRUE(events);
    ASSERT_EQ(events->next().value().kind, platform::YamlEvent::Kind::StreamStart);
    // Grown after the reader was made, before it has read anything.
    const std::string more(100'000, '\n');
    ASSERT_EQ(::pwrite(fd.get(), (more + "  - link:x\n").data(), more.size() + 11, static_cast<off_t>(first.size())),
              static_cast<ssize_t>(more.size() + 11));
    std::vector<std::string> scalars;
    for (auto event = events->next(); event && event->kind != platform::YamlEvent::Kind::StreamEnd; event = events->next())
        if (event->kind == platform::YamlEvent::Kind::Scalar) scalars.emplace_back(event->text);
    EXPECT_EQ(scalars, (std::vector<std::string>{"packages", "a"}));
    EXPECT_EQ(yaml_names_local_package(fd.get(), first.size()).value(), false);
    EXPECT_EQ(yaml_names_local_package(fd.get(), first.size() + more.size() + 11).value(), true);
}

// The reader's own answer after the end (no event at all) is the end again.
TEST(YamlEvents, TheEndStaysTheEnd) {
    const auto fd = memory_file("a\n");
    auto events = platform::YamlEvents::open(fd.get(), 2);
    ASSERT_TRUE(events);
    std::vector<platform::YamlEvent::Kind> kinds;
    for (int i = 0; i < 8; ++i) kinds.push_back(events->next().value().kind);
    using Kind = platform::YamlEvent::Kind;
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::StreamStart, Kind::DocumentStart, Kind::Scalar, Kind::DocumentEnd, Kind::StreamEnd,
                                        Kind::StreamEnd, Kind::StreamEnd, Kind::StreamEnd}));
}

// A text in memory reads as the same file would, its faults placed alike;
// a copy made while reading a file holds the bytes the events came from.
TEST(YamlEvents, ATextReadsAsItsFileAndTheCopyIsWhatWasRead) {
    using Kind = platform::YamlEvent::Kind;
    auto kinds_of = [](platform::YamlEvents events) {
        std::string seen;
        for (;;) {
            auto event = events.next();
            if (!event) return seen + "!" + event.error().description;
            if (event->kind == Kind::StreamEnd) return seen;
            if (event->kind == Kind::Scalar) seen += std::string(event->text) + ",";
        }
    };
    for (const std::string& text : {std::string("a: [b, c]\n--- d\n"), std::string("\xEF\xBB\xBF" "a: b\r\n c: [\n"),
                                    utf16("k: v\n", false)}) {
        SCOPED_TRACE(text);
        const auto fd = memory_file(text);
        const auto copy = memory_file("");
        auto from_file = platform::YamlEvents::open(fd.get(), text.size(), copy.get());
        auto from_text = platform::YamlEvents::open(text);
        ASSERT_TRUE(from_file && from_text);
        EXPECT_EQ(kinds_of(std::move(*from_text)), kinds_of(std::move(*from_file)));
        std::string copied(text.size() + 1, '\0');
        EXPECT_EQ(::pread(copy.get(), copied.data(), copied.size(), 0), static_cast<ssize_t>(text.size()));
        copied.resize(text.size());
        EXPECT_EQ(copied, text);
    }
    // A copy that cannot be written ends the reading with its cause.
    const auto fd = memory_file("a: b\n");
    platform::UniqueFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    auto events = platform::YamlEvents::open(fd.get(), 5, read_only.get());
    ASSERT_TRUE(events);
    auto event = events->next();
    for (; event && event->kind != Kind::StreamEnd; event = events->next()) {
    }
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error().kind, platform::YamlFailure::Kind::Copy);
    EXPECT_EQ(event.error().cause.text(), Cause::from_errno(EBADF).text());
}

TEST(YamlLocalReferences, AFileThatCannotBeReadIsNoSyntaxError) {
    testing::TempDir dir;
    platform::UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto found = yaml_names_local_package(directory.get(), 100);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind, platform::YamlFailure::Kind::Read);
    EXPECT_EQ(found.error().cause.text(), Cause::from_errno(EISDIR).text());
}

}  // namespace
}  // namespace lmr::projects
