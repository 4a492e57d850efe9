/*
 * Declares the arguments of the three `lmr skills` subcommands and turns parsed matches into the
 * records the handlers take. Each subcommand pairs an add_… function, which declares its
 * arguments, with a read_… function, which fetches them by the same ID strings; an ID changed in
 * one must be changed in the other. When a subcommand runs, runs_skills wraps its record in a
 * SkillsCommand and hands it to run_skills_command. read_skills_command yields the same records
 * from the matches of `skills` itself, without running anything.
 */
#include "commands/skills/grammar.hpp"

#include "cli/help_text.hpp"
#include "ids/value_parsers.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "commands/datasources/datasources.hpp"
#include "commands/skills/skill_md.hpp"
#include "commands/skills/skills.hpp"

namespace lmr::commands::skills {

namespace {

using cli::Arg;

// The help text is a parameter because the meaning differs: `upload` and `create` take the skill
// directory itself, `download` the directory to create it in. No default is declared, so an
// omitted value reaches the handler as nullopt.
Arg directory_arg(cli::Text help) { return Arg::positional("directory").value_name("DIRECTORY").help(std::move(help)).path(); }

// Shared by the three subcommands, so that each reader finds the value under the same ID. It may
// also come from the environment variable.
Arg lumora_version_arg() {
    return Arg::option("lumora_version").value_name("VERSION").help("Override the Lumora-Version header").env("LUMORA_API_VERSION");
}

// For `create` and `upload`; the download record has no fields for these two. Each flag names the
// other as its conflict.
void add_output_flags(cli::Command& command) {
    command.add_arg(Arg::flag("json").help("Output as JSON").conflicts_with("plain"));
    command.add_arg(Arg::flag("plain").help("Output as tab-separated values with no headers").conflicts_with("json"));
}

// The subcommand runs on the record `read` takes out of its matches.
template <class Args>
cli::Reader runs_skills(Args (*read)(const cli::Matches&)) {
    return [read](const cli::Matches& m) -> cli::Action {
        // `read(m)` runs in the capture, when the reader is called, not when the action is. The
        // action thus owns a finished record and does not need the matches to live on.
        return [command = SkillsCommand(read(m))](CommandContext& context) {
            return run_skills_command(datasources::lookup_inputs(context), command);
        };
    };
}

}  // namespace

// Built once, on the first call, and kept until the program ends. Callers lend it out through
// Text::borrowed, so it must stay a static and not become a returned temporary.
const std::string& skills_after_help() {
    static const std::string text =
        cli::help_heading("Scope:") +
        "\n  `lmr skills` moves skills between Lumora skills databases and local skill directories following the "
        "Agent Skills spec (" +
        std::string(kSkillFormatUrl) + ").\n\n" + cli::help_heading("Examples:") +
        "\n  lmr skills download <page-url-or-id>"
        "\n  lmr skills download <page-url-or-id> ./skills --force"
        "\n  lmr skills upload ./my-skill"
        "\n  lmr skills upload ./my-skill --page <page-url-or-id>"
        "\n  lmr skills create <database-url-or-id> ./my-skill"
        "\n  lmr skills create <database-url-or-id>                                     # skill directory defaults to ."
        "\n\n" +
        cli::help_heading("Notes:") +
        "\n  - A skill is a directory with a SKILL.md file (frontmatter `name` and `description`) plus optional files "
        "next to it."
        "\n  - `download` creates `<skill-name>/` from the page title, writes SKILL.md, and downloads the page's Files "
        "attachments. The frontmatter records `lumora_page_id`, which `upload` uses to address the page."
        "\n  - `upload` and `create` bundle the files next to SKILL.md (including subdirectories) into a single "
        "`skill-files.zip` attached to the Files property, replacing whatever was attached before. Hidden files, "
        "symlinks, empty directories, and any previous `skill-files.zip` are not included. Lumora's File Upload API "
        "accepts only certain file extensions on their own; the zip carries any file type and folder structure."
        "\n  - `download` writes Lumora-hosted file attachments next to SKILL.md, unpacking a `skill-files.zip` bundle "
        "back into its files and folders; external links and Lumora folders are skipped with a warning."
        "\n  - Skills databases are detected heuristically (skills property IDs, or Description text plus Files file "
        "properties) because the public API does not expose database types yet."
        "\n\n" +
        public_api_env_vars_help();
    return text;
}

// The names given here are the ones read_skills_command compares against, so a new subcommand
// needs a branch there and an alternative in SkillsCommand as well.
void build_skills_subcommands(cli::Command& skills) {
    skills.add_subcommand(cli::Command("download")
                              .about("Download a skill page to a local skill directory")
                              .deferred(add_skills_download_args)
                              .runs(runs_skills(read_skills_download_args)));
    skills.add_subcommand(
        cli::Command("upload")
            .about("Upload a local skill directory to its skill page")
            .deferred(add_skills_upload_args)
            .runs(runs_skills(read_skills_upload_args)));
    skills.add_subcommand(cli::Command("create")
                              .about("Create a skill page in a skills database from a local skill directory")
                              .deferred(add_skills_create_args)
                              .runs(runs_skills(read_skills_create_args)));
    // The builder chain works on an rvalue, so the command is moved out of the caller's object and
    // finished in `declared`. Until the assignment below puts it back, `skills` is in a moved-from
    // state.
    cli::Command declared = std::move(skills).requires_subcommand().after_long_help(cli::Text::borrowed(skills_after_help()));
    skills = std::move(declared);
}

// The order of the positionals is the order on the command line: in `create <database> ./my-skill`
// the first bare word is the database, the second the directory.
void add_skills_create_args(cli::Command& create) {
    create.add_arg(Arg::positional("db")
                       .value_name("DATABASE")
                       .required()
                       .help("Skills database ID or URL to create the skill in")
                       .parse_with(ids::parse_database_id_or_url_arg));
    create.add_arg(directory_arg("Skill directory containing SKILL.md (default: current directory)"));
    create.add_arg(lumora_version_arg());
    add_output_flags(create);
    create.set_after_long_help(cli::Text::borrowed(skills_after_help()));
}

// Both the directory and the page may be left out: a bare `lmr skills upload` works on the current
// directory and the page ID in its SKILL.md.
void add_skills_upload_args(cli::Command& upload) {
    upload.add_arg(directory_arg("Skill directory containing SKILL.md (default: current directory)"));
    // An option here, though a positional in `download`: the one bare word `upload` takes is the
    // directory.
    upload.add_arg(Arg::option("page")
                       .value_name("PAGE")
                       .help("Skill page ID or URL (default: `lumora_page_id` from the SKILL.md frontmatter)")
                       .parse_with(ids::parse_skill_page_arg));
    upload.add_arg(
        Arg::flag("allow_deleting_content").help("Allow deletion of child pages and databases during the content edit"));
    upload.add_arg(lumora_version_arg());
    add_output_flags(upload);
    upload.set_after_long_help(cli::Text::borrowed(skills_after_help()));
}

// The page comes first and is required; a second bare word is the parent directory, so `download
// <page> ./skills` creates `./skills/<skill-name>`.
void add_skills_download_args(cli::Command& download) {
    download.add_arg(Arg::positional("page")
                         .value_name("PAGE")
                         .required()
                         .help("Skill page ID or Lumora URL")
                         .parse_with(ids::parse_skill_page_arg));
    download.add_arg(directory_arg("Directory to create the skill directory in (default: current directory)"));
    // Replacing is not merging: the installer moves the old directory aside as a whole, so files
    // found only in the old copy are not carried over.
    download.add_arg(Arg::flag("force").help("Replace the skill directory if it already exists"));
    download.add_arg(lumora_version_arg());
    download.set_after_long_help(cli::Text::borrowed(skills_after_help()));
}

// `required` relies on add_skills_create_args declaring `db` as required. The optional values stay
// nullopt when not given, which leaves the defaults to the handler. Designated initializers must
// keep the order of the record's fields.
SkillsCreateArgs read_skills_create_args(const cli::Matches& m) {
    return {.db = m.required<std::string>("db"),
            .directory = m.path("directory"),
            .lumora_version = m.text("lumora_version"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

// `page` is read with `get`, not `required`, because its absence has a meaning: take the ID from
// the frontmatter.
SkillsUploadArgs read_skills_upload_args(const cli::Matches& m) {
    return {.directory = m.path("directory"),
            .page = m.get<std::string>("page"),
            .allow_deleting_content = m.flag("allow_deleting_content"),
            .lumora_version = m.text("lumora_version"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

SkillsDownloadArgs read_skills_download_args(const cli::Matches& m) {
    return {.page = m.required<std::string>("page"),
            .directory = m.path("directory"),
            .force = m.flag("force"),
            .lumora_version = m.text("lumora_version")};
}

// Takes the matches of `skills`, one level above those the read_… functions expect, and passes the
// chosen subcommand's own matches down to them.
SkillsCommand read_skills_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    // Without a subcommand the result is a download record with an empty page, so a caller cannot
    // tell this case apart by the variant's alternative alone.
    if (!sub) return SkillsDownloadArgs{};
    std::string_view name = m.subcommand_name();
    if (name == "download") return read_skills_download_args(*sub);
    if (name == "upload") return read_skills_upload_args(*sub);
    if (name == "create") return read_skills_create_args(*sub);
    // Reached when a name was registered but has no branch above.
    unrecognized_subcommand(m);
    return SkillsDownloadArgs{};
}

}  // namespace lmr::commands::skills
