/*
 * Follows SKILL.md through its whole life: splitting and parsing the front matter, validating a
 * skill against its directory, rewriting the page ID in place, and rendering a new file. parse()
 * flattens a result to a record or an error message so that one table can hold both, and skill()
 * builds the expected records. Validation runs on an opened directory with a console that writes
 * to string sinks, where warnings can be read back. Written files are read again with the
 * project's own parser and, where Python has it, with PyYAML, which would not share a mistake made
 * by both our writer and our reader.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/yaml_scalar.hpp"
#include "commands/skills/frontmatter.hpp"
#include "commands/skills/skill_md.hpp"
#include "output/console.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::skills {
namespace {

// Expected with each broken name rule in the validation table; the message alone tells those rules
// apart.
const std::string kNameHint =
    "Skill names must be 1-64 characters of lowercase letters, digits, and hyphens, without leading, trailing, or "
    "consecutive hyphens (https://agentskills.io/).";

// What reading a SKILL.md text gives: the record, or the error's message.
std::variant<SkillMd, std::string> parse(const std::string& text) {
    auto skill = parse_skill_md(text);
    if (!skill) return skill.error().message();
    return *skill;
}

// A skill without a page has an empty optional, which is different from a page ID that is an empty
// string.
SkillMd skill(std::string name, std::string description, std::string body, std::optional<std::string> page = {}) {
    return {std::move(name), std::move(description), std::move(body), std::move(page)};
}

// Values are taken as text whatever YAML type they resemble: 123, true and `!!int 7` give "123",
// "true" and "7". A null, written null, ~ or !!null, counts as missing, while a quoted "null" is
// an ordinary name. A blank name or page ID counts as missing too, but ' my-skill' keeps its
// space, and validation refuses it later.
TEST(SkillMdReading, FrontMatterCases) {
    const std::string no_opening = "SKILL.md does not start with a `---` frontmatter block.";
    const std::string no_closing = "SKILL.md frontmatter has no closing `---` line.";
    const std::string no_name = "SKILL.md frontmatter is missing a `name`.";
    const std::string yaml_error = "Failed to parse SKILL.md frontmatter as YAML: ";
    // The file must begin with `---` and a line end at its first byte: a byte order mark, a blank
    // line, a trailing space or a fourth hyphen each give no_opening. The closing line may end the
    // file without a newline. One blank line after it is dropped and no more, so "\n\ntext" below
    // the closing line leaves "\ntext". Line ends inside the body stay as they are, CRLF included.
    const std::pair<std::string, std::variant<SkillMd, std::string>> cases[] = {
        {"---\nname: pdf-tools\ndescription: Fill forms.\n---\n\nStep one.\n", skill("pdf-tools", "Fill forms.", "Step one.\n")},
        {"\xEF\xBB\xBF---\nname: a\n---\nx", no_opening},
        {"\n---\nname: a\n---\nx", no_opening},
        {"--- \nname: a\n---\nx", no_opening},
        {"----\nname: a\n---\nx", no_opening},
        {"---", no_opening},
        {"--", no_opening},
        {"---\n", no_closing},
        {"---\nname: a\n--- \nx", no_closing},
        {"---\r\nname: a\r\ndescription: d\r\n---\r\n\r\ntext\r\n", skill("a", "d", "text\r\n")},
        {"---\nname: a\n---", skill("a", "", "")},
        {"---\n---\n", no_name},
        {"---\n# nothing but a comment\n---\nx", no_name},
        {"---\nname: '   '\n---\nx", no_name},
        {"---\nname: ' my-skill'\n---\nx", skill(" my-skill", "", "x")},
        {"---\nname: 123\ndescription: true\n---\nx", skill("123", "true", "x")},
        {"---\nname: \"null\"\ndescription: null\n---\nx", skill("null", "", "x")},
        {"---\nname: null\n---\nx", no_name},
        {"---\nname: ~\n---\nx", no_name},
        {"---\nname: !!null\n---\nx", no_name},
        {"---\nname: !!str 5\ndescription: !!int 7\n---\nx", skill("5", "7", "x")},
        {"---\nname: a\nlumora_page_id: ~\n---\nx", skill("a", "", "x")},
        {"---\nname: a\nlumora_page_id: \"  \"\n---\nx", skill("a", "", "x")},
        {"---\nname: a\nlumora_page_id: 'p-1'\n---\nx", skill("a", "", "x", "p-1")},
        {"---\nlicense: MIT\nmetadata:\n  owner: me\nname: a\n---\nx", skill("a", "", "x")},
        {"---\nanchor: &n my-name\nname: *n\n---\nx", skill("my-name", "", "x")},
        {"---\nname: a\ndescription: |\n  line one\n  line two\n---\nx", skill("a", "line one\nline two\n", "x")},
        {"---\nname: a\n---\n\ntext", skill("a", "", "text")},
        {"---\nname: a\n---\n\n\ntext", skill("a", "", "\ntext")},
        {"---\nname: a\n---\r\n\r\ntext", skill("a", "", "text")},
    };
    for (const auto& [text, expected] : cases) {
        // Comparing the variants also compares which alternative they hold, so an error can never
        // pass for a record.
        EXPECT_EQ(parse(text), expected) << text;
    }
}

TEST(SkillMdReading, YamlFaultsCarryTheReadersDescription) {
    // A quoted key is the same key, so it counts as a duplicate. A block that is just `~` is a
    // fault because the whole value is of the wrong kind, whereas the empty or comment-only blocks
    // above are reported as a missing name.
    const std::pair<std::string, std::string> cases[] = {
        {"name: a\nname: b\n", "duplicate field `name`"},
        {"name: a\ndescription: x\ndescription: y\n", "duplicate field `description`"},
        {"lumora_page_id: a\n'lumora_page_id': b\n", "duplicate field `lumora_page_id`"},
        {"name: [a, b]\n", "invalid type: sequence"},
        {"name: {a: 1}\n", "invalid type: map"},
        {"name: !!null text\n", "!!null"},
        {"- a\n- b\n", "invalid type: sequence, expected struct FrontmatterIn"},
        {"just text\n", "expected struct FrontmatterIn"},
        {"~\n", "expected struct FrontmatterIn"},
        {"name: a\n  b: c\n", "at line"},
        {"name: [a\n", "at line 2"},
    };
    for (const auto& [yaml, fault] : cases) {
        // The closing line is glued straight on, so each YAML text in the table has to end in a
        // newline; without it the `---` would not start a line.
        auto result = parse("---\n" + yaml + "---\nbody\n");
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << yaml;
        const std::string& message = std::get<std::string>(result);
        EXPECT_TRUE(message.starts_with("Failed to parse SKILL.md frontmatter as YAML: ")) << message;
        EXPECT_NE(message.find(fault), std::string::npos) << yaml << " gave " << message;
    }
    // Keys other than the three may repeat: they are skipped unread.
    EXPECT_TRUE(std::holds_alternative<SkillMd>(parse("---\nname: a\nx: 1\nx: 2\n---\nb")));
}

TEST(SkillMdReading, SplitClosesAtTheFirstBareDelimiterLine) {
    // The three parts are the input cut in place, with nothing dropped: `rest` still begins with
    // the closing line. Indented hyphens and `---x` do not close the block, but `---` followed by
    // two carriage returns and a newline does. The later `---` line belongs to the body.
    auto parts = split_frontmatter("---\na: |\n  ---\n---x\n ---\n\r\n---\r\r\nrest\n---\n");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->opening, "---\n");
    EXPECT_EQ(parts->yaml, "a: |\n  ---\n---x\n ---\n\r\n");
    EXPECT_EQ(parts->rest, "---\r\r\nrest\n---\n");
}

TEST(SkillMdReading, ReadsTheFileOfADirectory) {
    testing::TempDir dir;
    auto missing = read_skill_md(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No SKILL.md found in `" + dir.path().string() + "`.");
    EXPECT_EQ(missing.error().hint(), "A skill directory must contain a SKILL.md file. See https://agentskills.io/.");

    dir.mkdir("SKILL.md");  // a directory is no SKILL.md
    EXPECT_EQ(read_skill_md(dir.path()).error().message(), "No SKILL.md found in `" + dir.path().string() + "`.");

    testing::TempDir other;
    // The byte 0xFF cannot occur in UTF-8. The front matter itself is sound, so the failure is a
    // read error of kind Io and not a YAML fault.
    other.write("SKILL.md", "---\nname: a\n---\n\xff\n");
    auto invalid = read_skill_md(other.path());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(invalid.error().message(), "Failed to read " + (other.path() / "SKILL.md").string());

    other.write("SKILL.md", "---\nname: a\ndescription: d\n---\nbody\n");
    EXPECT_EQ(*read_skill_md(other.path()), skill("a", "d", "body\n"));
}

// Members are initialised in the order they are declared, so the sinks and the environment must
// stay above the console that is built from them. Each case uses a fresh one, so a warning cannot
// carry over from the case before.
struct Validation {
    output::StringSink out, err;
    MapEnv env;
    output::Console console{out, err, false, env};
};

// The skill directory opened once, as the commands open it.
projects::OpenedDir opened(const std::filesystem::path& dir) {
    auto opened = projects::OpenedDir::open(dir);
    EXPECT_TRUE(opened) << dir;
    // EXPECT_TRUE does not leave the function, so a failed open returns an empty OpenedDir instead
    // of dereferencing a result that holds an error.
    return opened ? std::move(*opened) : projects::OpenedDir{};
}

TEST(SkillMdValidation, FirstBrokenRuleWins) {
    testing::TempDir root;
    auto dir = root.mkdir("my-skill");
    // One character in two bytes, which tells counting characters from counting bytes. Forty of
    // them make 80 bytes but a name within the 64-character limit, so the fault reported is the
    // character and not the length.
    const std::string e_acute = "\xC3\xA9";
    std::string accented;
    for (int i = 0; i < 40; ++i) accented += e_acute;
    // 1025 characters in 2050 bytes, one over the limit. The passing case below cuts two bytes,
    // which is exactly one character, and so lands on 1024.
    std::string long_description;
    for (int i = 0; i < 1025; ++i) long_description += e_acute;

    struct Case {
        SkillMd skill;
        std::string message;  // empty: passes
        std::string hint;
    };
    const std::string description_hint_start = "Add a non-empty `description:`";
    // The message names the first character that is not allowed: `My-Skill` is faulted for `M`,
    // not for the later `S`. Blankness covers Unicode spaces, so a description ending in U+3000
    // and a body holding U+00A0 both count as empty.
    const Case cases[] = {
        {skill(std::string(64, 'a'), "d", "b"), "", ""},
        {skill(std::string(65, 'a'), "d", "b"), "Skill name `" + std::string(65, 'a') + "` must be 1-64 characters, but is 65 characters.", kNameHint},
        {skill(accented, "d", "b"), "Skill name `" + accented + "` contains `" + e_acute + "`, which is not allowed.", kNameHint},
        {skill("my--skill", "d", "b"), "Skill name `my--skill` must not contain consecutive hyphens.", kNameHint},
        {skill("-skill", "d", "b"), "Skill name `-skill` must not start or end with a hyphen.", kNameHint},
        {skill("skill-", "d", "b"), "Skill name `skill-` must not start or end with a hyphen.", kNameHint},
        {skill("My-Skill", "d", "b"), "Skill name `My-Skill` contains `M`, which is not allowed.", kNameHint},
        {skill("skill_1", "d", "b"), "Skill name `skill_1` contains `_`, which is not allowed.", kNameHint},
        {skill(" my-skill", "d", "b"), "Skill name ` my-skill` contains ` `, which is not allowed.", kNameHint},
        {skill("a", " \t\u3000", "b"), "Skill description is empty.",
         "Add a non-empty `description:` to the SKILL.md frontmatter describing what the skill does and when to use it "
         "(https://agentskills.io/)."},
        {skill("a", long_description.substr(2), "b"), "", ""},
        {skill("a", long_description, "b"), "Skill description is 1025 characters, but the maximum is 1024.",
         "Shorten the `description:` in the SKILL.md frontmatter (https://agentskills.io/)."},
        {skill("a", "d", " \n\u00A0\n"), "SKILL.md has no content below the frontmatter.",
         "Add the skill instructions after the closing `---` line."},
    };
    // Opened once for the whole table. Its name, my-skill, differs from the names in the passing
    // cases too, which is fine because a mismatch warns without failing.
    const projects::OpenedDir opened_dir = opened(dir);
    for (const auto& c : cases) {
        Validation v;
        auto result = validate_skill_md(c.skill, opened_dir, v.console);
        if (c.message.empty()) {
            // The streamed text is evaluated only when the check fails, which is when there is an
            // error to read.
            EXPECT_TRUE(result) << c.skill.name << ": " << result.error().message();
            continue;
        }
        ASSERT_FALSE(result) << c.skill.name;
        EXPECT_EQ(result.error().kind(), CliError::Kind::User);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(result.error().hint(), c.hint);
    }
}

// The directory's own name is the one it has now, whatever path opened it:
// through "." or a link, or after a rename. A directory removed since has
// none, and gets no warning.
TEST(SkillMdValidation, ADirectoryNamedOtherwiseOnlyWarns) {
    testing::TempDir root;
    auto dir = root.mkdir("foo");
    std::filesystem::create_directory_symlink(dir, root / "link");
    // The check still succeeds; the mismatch appears solely as this text on the error sink.
    const std::string warning = "warning: Directory `foo` does not match the skill name `bar`; the agentskills spec "
                                "expects them to match.\n";
    // The last part of these paths is `.` or `link`, so a name taken from the path would give
    // another warning than the one for `foo`.
    for (const auto& path : {dir / ".", root / "link"}) {
        Validation v;
        EXPECT_TRUE(validate_skill_md(skill("bar", "d", "b"), opened(path), v.console));
        EXPECT_EQ(v.err.text(), warning) << path;
    }

    Validation same;
    // This one handle is kept through the rename and the removal below, so the later checks see
    // what has become of the directory since it was opened.
    const projects::OpenedDir foo = opened(dir);
    EXPECT_TRUE(validate_skill_md(skill("foo", "d", "b"), foo, same.console));
    EXPECT_EQ(same.err.text(), "");
    // A name remembered from the time of opening would still be `foo` and would warn about the
    // skill `bar`.
    std::filesystem::rename(dir, root / "bar");
    Validation renamed;
    EXPECT_TRUE(validate_skill_md(skill("bar", "d", "b"), foo, renamed.console));
    EXPECT_EQ(renamed.err.text(), "") << "named as it is now";

    // remove() takes away an empty directory, which this one still is. The open handle outlives
    // the name.
    std::filesystem::remove(root / "bar");
    Validation gone;
    EXPECT_TRUE(validate_skill_md(skill("foo", "d", "b"), foo, gone.console));
    EXPECT_EQ(gone.err.text(), "");
    Validation top;
    EXPECT_TRUE(validate_skill_md(skill("foo", "d", "b"), opened("/"), top.console));
    EXPECT_EQ(top.err.text(), "") << "the root has no name";
}

TEST(SetSkillPageId, RewritesOnlyThePageIdLines) {
    testing::TempDir dir;
    const std::string id = "0a1b2c3d-0000-4000-8000-00000000abcd";
    // Old page ID lines are taken out wherever they stand, and one new line goes in right before
    // the closing `---`. The key is recognised plain or in either kind of quotes, with or without
    // space around the colon. The indented key under `meta` and the longer `lumora_page_idx` are
    // left alone. The new line ends in a bare newline even in a CRLF file, and the other lines
    // keep their bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"---\nname: a\nlumora_page_id: old\ndescription: d\n---\nbody\n",
         "---\nname: a\ndescription: d\nlumora_page_id: " + id + "\n---\nbody\n"},
        {"---\r\nname: a\r\n\"lumora_page_id\" : old\r\n'lumora_page_id':old\r\ndescription: d\r\n---\r\nbody\r\n",
         "---\r\nname: a\r\ndescription: d\r\nlumora_page_id: " + id + "\n---\r\nbody\r\n"},
        {"---\nname: a\nmeta:\n  lumora_page_id: keep\nlumora_page_idx: keep\n---\nbody",
         "---\nname: a\nmeta:\n  lumora_page_id: keep\nlumora_page_idx: keep\nlumora_page_id: " + id + "\n---\nbody"},
        {"---\nname: a\n---\n", "---\nname: a\nlumora_page_id: " + id + "\n---\n"},
        {"---\n---\nbody", "---\nlumora_page_id: " + id + "\n---\nbody"},
    };
    for (const auto& [before, after] : cases) {
        auto path = dir.write("SKILL.md", before);
        ASSERT_TRUE(set_skill_page_id(path, id)) << before;
        EXPECT_EQ(testing::TempDir::read(path), after) << before;
    }
    // The same file was rewritten for each case, so one entry must remain. The braces make a
    // default-constructed iterator, which is the end of the range.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file was left";
}

TEST(SetSkillPageId, KeepsTheModeAndQuotesAnIdThatWouldNotReadBack) {
    testing::TempDir dir;
    auto path = dir.write("SKILL.md", "---\nname: a\ndescription: d\n---\nbody\n");
    // 0640 differs from both the usual 0644 of a new file and the 0600 of a typical temporary
    // file, so a rewrite that lost the mode would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Written without quotes, the newline would end the page ID and start a second `name:` line.
    const std::string hostile = "x\nname: evil: #";
    ASSERT_TRUE(set_skill_page_id(path, hostile));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission and special bits and drops the file type that st_mode also
    // carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    auto text = testing::TempDir::read(path);
    EXPECT_EQ(text, "---\nname: a\ndescription: d\nlumora_page_id: \"x\\nname: evil: #\"\n---\nbody\n");
    // The ID comes back as one value with its newline, and the name is still the original one.
    EXPECT_EQ(*parse_skill_md(text), skill("a", "d", "body\n", hostile));

    // The file has to exist already: setting an ID edits a SKILL.md and does not create one.
    auto missing = set_skill_page_id(dir / "none.md", "p");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to read " + (dir / "none.md").string());
}

TEST(RenderSkillMd, WritesAFileThatReadsBack) {
    // With an empty body nothing follows the closing line, not even the blank separator.
    EXPECT_EQ(*render_skill_md(skill("pdf-tools", "Fill forms", "")), "---\nname: pdf-tools\ndescription: Fill forms\n---\n");
    // A body is set off by one blank line, and its trailing newlines are reduced to one.
    EXPECT_EQ(*render_skill_md(skill("a", "d", "text\n\n\n", "p")),
              "---\nname: a\ndescription: d\nlumora_page_id: p\n---\n\ntext\n");
    // Texts that would change meaning if written plainly: numbers, booleans and nulls, a mapping,
    // a list item, a comment, an alias, padding that a plain scalar loses, and characters such as
    // U+2028 and U+0085 that YAML 1.1 treats as line breaks.
    const SkillMd tricky[] = {
        skill("123", "true", "x", "null"),
        skill("a: b", "- item", "x", "~"),
        skill("yes", " padded ", "x", "#hash"),
        skill("'q'", "line\nbreak\ttab \"quoted\" back\\slash", "x", "[1]"),
        skill("caf\xC3\xA9", "\xE2\x80\xA8 sep \xC2\x85 nel \x7F del", "\r\nbody \r\n", std::nullopt),
        skill("{a}", "", "x", "*alias"),
    };
    for (const SkillMd& s : tricky) {
        auto text = render_skill_md(s);
        ASSERT_TRUE(text) << s.name;
        auto back = parse_skill_md(*text);
        ASSERT_TRUE(back) << *text;
        // The three front matter fields are compared but not the body, since rendering may change
        // its line ends: "text\n\n\n" above came out as "text\n".
        EXPECT_EQ(back->name, s.name);
        EXPECT_EQ(back->description, s.description);
        EXPECT_EQ(back->lumora_page_id, s.lumora_page_id);
    }
    // Unquoted, these would be read as a number, a boolean, a null and a mapping.
    for (std::string_view value : {"123", "true", "null", "a: b"}) {
        EXPECT_EQ(yaml_string_scalar(value), "\"" + std::string(value) + "\"");
    }
    // Text that is not valid UTF-8 is refused with an error, so no file is produced from it.
    auto invalid = render_skill_md(skill("a", "\xff", "x"));
    ASSERT_FALSE(invalid);
    EXPECT_TRUE(invalid.error().message().starts_with("Failed to serialize SKILL.md frontmatter: "));
}

// The front matter of `file` as PyYAML reads it, as JSON; none when python3
// has no yaml module.
std::optional<nlohmann::json> pyyaml_frontmatter(const std::filesystem::path& file) {
    platform::ProcessSpec spec;
    // The script exits with 77 when the yaml module cannot be imported, which keeps that case
    // apart from a real failure. newline='' stops Python from translating CRLF, so PyYAML sees the
    // bytes as written. The block is what lies between the first line and the next line starting
    // with `---`.
    spec.argv = {"python3", "-c",
                                             "import json, sys\n"
                                             "try:\n    import yaml\nexcept ImportError:\n    sys.exit(77)\n"
                                             "text = open(sys.argv[1], encoding='utf-8', newline='').read()\n"
                                             "block = text.split('\\n---', 1)[0].split('\\n', 1)[1]\n"
                                             "print(json.dumps(yaml.safe_load(block)))\n",
                                             file.string()};
    auto r = platform::run_process(spec);
    // A python3 that could not be run is treated like a missing module.
    if (!r || r->exit_code == 77) return std::nullopt;
    EXPECT_EQ(r->exit_code, 0) << r->err << testing::TempDir::read(file);
    // Any other failure has already been recorded above. Returning a JSON null, and not nullopt,
    // keeps the caller from taking it for a reason to skip.
    if (r->exit_code != 0) return nlohmann::json();
    return nlohmann::json::parse(r->out);
}

TEST(RenderSkillMd, AnotherYamlReaderReadsTheSameTexts) {
    testing::TempDir dir;
    // PyYAML follows YAML 1.1, where a plain `yes` is a boolean, so the writer has to quote more
    // than its own reader might need.
    const SkillMd values[] = {
        skill("123", "true", "x", "null"),
        skill("a: b", "line\nbreak \"q\" \\ #c", "x", "0a1b2c3d-0000-4000-8000-00000000abcd"),
        skill("yes", "caf\xC3\xA9 \xE2\x80\xA8 \xC2\x85 \x01", "x", "~"),
        skill("pdf-tools", "Fill and merge PDF forms; use it when a PDF has to be edited.", "x", std::nullopt),
    };
    for (const SkillMd& s : values) {
        auto path = dir.write("SKILL.md", *render_skill_md(s));
        auto read = pyyaml_frontmatter(path);
        // Skipping returns from the whole test, so the code after the loop runs only where PyYAML
        // has already answered.
        if (!read) GTEST_SKIP() << "python3 has no yaml module";
        // The comparison covers the type as well: a JSON number 123 is not equal to the string
        // "123".
        EXPECT_EQ((*read)["name"], s.name);
        EXPECT_EQ((*read)["description"], s.description);
        if (s.lumora_page_id) {
            EXPECT_EQ((*read)["lumora_page_id"], *s.lumora_page_id);
        } else {
            // The key has to be absent, and not present with a null.
            EXPECT_FALSE(read->contains("lumora_page_id"));
        }
    }
    // A rewritten CRLF file, with an ID that needs quoting.
    auto path = dir.write("SKILL.md", "---\r\nname: \"123\"\r\ndescription: d\r\nlumora_page_id: old\r\n---\r\nbody\r\n");
    // "true" must come out quoted, or PyYAML would return a boolean.
    ASSERT_TRUE(set_skill_page_id(path, "true"));
    auto read = pyyaml_frontmatter(path);
    ASSERT_TRUE(read);
    // Comparing the whole object shows that the old ID is gone, that the quoted name is still a
    // string, and that no carriage return has leaked into a value.
    EXPECT_EQ(*read, (nlohmann::json{{"name", "123"}, {"description", "d"}, {"lumora_page_id", "true"}}));
}

}  // namespace
}  // namespace lmr::commands::skills
