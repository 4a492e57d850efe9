// `lmr skills download`: a skill page written back as a local skill
// directory. Everything is assembled in a hidden staging directory beside
// its final place and moved there only when complete, so a failed download
// never leaves half a skill where a whole one was.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/utf8.hpp"
#include "commands/skills/api.hpp"
#include "commands/skills/archive.hpp"
#include "commands/skills/schema.hpp"
#include "commands/skills/skill_md.hpp"
#include "commands/skills/skill_name.hpp"
#include "commands/skills/skills.hpp"
#include "error/report.hpp"
#include "output/console.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/limits.hpp"
#include "platform/unique_fd.hpp"
#include "projects/archive_kind.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;

namespace {

// Counted with utf8_char_count, not in bytes, and going over it only brings a warning: a
// description of 1024 characters passes quietly, one of 1025 is still written in full but warned
// about.
constexpr std::size_t kDescriptionLimit = 1024;

// Callers put page titles and attachment names into the message as they came; the whole text goes
// through sanitize_for_terminal here, so they need not do it themselves.
void warn(output::Console& console, const std::string& message) {
    print_warning(console, output::sanitize_for_terminal(message));
}

// Looks the property up by the name the schema resolved, not by a fixed one. A missing
// `properties`, property or `rich_text` ends as nullopt handed to rich_text_plain, so a page
// without a description is no failure here; download_skill warns about it.
std::string page_description(records::Value::Ref page, const SkillsSchema& schema) {
    auto properties = records::find(page, "properties");
    auto property = properties ? records::find(*properties, schema.description.name) : std::nullopt;
    return rich_text_plain(property ? records::find(*property, "rich_text") : std::nullopt);
}

// Called before download_skill creates anything on disk, so a failed request, a reply without
// `markdown` or a truncated page leaves the file system untouched.
Result<std::string> page_markdown(const PublicApiContext& api, const std::string& page_id) {
    auto reply = skill_api_get(api, "/v1/pages/" + page_id + "/markdown", "Failed to parse the page markdown response");
    if (!reply) return fail(std::move(reply.error()));
    auto markdown = records::string_member(reply->root(), "markdown");
    if (!markdown) return fail(CliError::api_message("Page markdown response did not include `markdown`."));
    auto truncated = records::find(reply->root(), "truncated");
    // Only a boolean `true` refuses the page; a `truncated` that is absent, null or of another
    // kind lets the text through.
    if (truncated && truncated->kind() == records::Value::Kind::Boolean && truncated->boolean()) {
        return fail(CliError::api("Page content was truncated; refusing to write an incomplete SKILL.md.",
                                  "Inspect `unknown_block_ids` with `lmr pages get " + page_id + " --json`."));
    }
    return std::string(*markdown);
}

// The staging directory is made private by its creation; the installed
// skill directory gets the rights any new directory of the user's gets.
void give_default_rights(const fs::path& dir) {
    // umask can be read only by setting it, hence the set to 0 and the immediate restore. With a
    // mask of 022 the directory ends up with 0777 & ~022 = 0755.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(dir.c_str(), 0777 & ~mask);
}

// O_TRUNC empties a file that is already there instead of failing, so the name holds only because
// the staging directory is fresh. O_NOFOLLOW makes the open fail if the last part of the path is a
// symbolic link.
Result<void> write_new_file(const fs::path& path, std::string_view text) {
    platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) return fail(CliError::io("Failed to write " + path.string(), Cause::from_errno(errno)));
    if (auto written = platform::write_all(file.get(), text); !written) {
        return fail(CliError::io("Failed to write " + path.string(), std::move(written.error())));
    }
    // Some file systems report a failed write only at close; without this check a short SKILL.md
    // could be installed as a complete one.
    if (file.close() != 0) return fail(CliError::io("Failed to write " + path.string(), Cause::from_errno(errno)));
    return {};
}

// The archive is stored in a temporary directory of its own, not in `staging`, so the zip never
// becomes part of the installed skill; only what read_skill_zip extracts does.
Result<void> unpack_archive(const PublicApiContext& api, const std::string& url, const fs::path& staging) {
    auto temp = wrap_io(platform::TempDirectory::create("lmr-skill-archive-"),
                        "Failed to create a temporary directory for the attachment archive");
    if (!temp) return fail(std::move(temp.error()));
    fs::path archive = temp->path() / kSkillArchiveName;
    if (auto downloaded = download_attachment(api, url, archive, platform::kDownloadLimit); !downloaded) return downloaded;
    return read_skill_zip(archive, staging, api.console, projects::kExtractedLimitBytes, projects::kEntryLimit);
}

// Needs `schema.files` to be set; download_skill checks that. An attachment that cannot be placed
// is skipped with a warning, while a failed download or unpacking ends the whole command, and the
// skill is not installed.
Result<void> download_attachments(const PublicApiContext& api, records::Value::Ref page, const SkillsSchema& schema,
                                  const fs::path& staging) {
    output::Console& console = api.console;
    for (const PageFileRef& ref : page_file_refs(page, schema.files->name)) {
        // Keeps only the last path component: `docs\notes.txt` becomes `notes.txt`. An empty
        // result, `.`, `..` and the SKILL.md name in any letter case give nullopt.
        auto file_name = attachment_file_name(ref.name);
        if (!file_name) {
            warn(console, "Skipping attachment `" + ref.name + "`: its name cannot be written next to SKILL.md.");
            continue;
        }
        // Tested before the URL, so an external link is reported as external whether or not it
        // carries one.
        if (ref.external) {
            warn(console, "Skipping external file `" + *file_name + "`: only files stored in Lumora are downloaded.");
            continue;
        }
        if (!ref.url) {
            warn(console, "Skipping `" + *file_name + "`: no downloadable URL (folders are not supported yet).");
            continue;
        }
        // Compared after the path was cut off and with letter case counting. This branch comes
        // before the lstat test because the archive is unpacked and never written under its own
        // name.
        if (*file_name == kSkillArchiveName) {
            if (auto unpacked = unpack_archive(api, *ref.url, staging); !unpacked) return unpacked;
            continue;
        }
        fs::path dest = staging / *file_name;
        struct stat st {};
        // The first file in page order wins: of two attachments named `notes.txt` the second is
        // skipped. Files unpacked from an earlier archive count too, and lstat makes even a
        // dangling link count as taken.
        if (::lstat(dest.c_str(), &st) == 0) {
            warn(console, "Skipping attachment `" + *file_name + "`: another attachment already wrote that file.");
            continue;
        }
        if (auto downloaded = download_attachment(api, *ref.url, dest, platform::kDownloadLimit); !downloaded)
            return downloaded;
    }
    return {};
}

}  // namespace

Result<void> download_skill(const datasources::LookupInputs& inputs, const SkillsDownloadArgs& args) {
    output::Console& console = inputs.console;
    auto client = api::HttpClient::build(console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return fail(std::move(context.error()));
    auto page = get_skill_page(*context, args.page);
    if (!page) return fail(std::move(page.error()));
    auto schema = resolve_page_skills_schema(args.page, page->root(),
                                             [&](std::string_view id) { return get_skill_data_source(*context, id); });
    if (!schema) return fail(std::move(schema.error()));

    // The same string names the directory and fills `name` in the frontmatter, so the two agree.
    const std::string name = skill_name_from_title(page_title_text(page->root()));
    const std::string description = page_description(page->root(), *schema);
    // A description of nothing but white space counts as empty. These checks only warn; the text
    // is written as it stands, untrimmed.
    if (trim_whitespace(description).empty()) {
        warn(console,
             "The skill has no description; `lmr skills upload` will "
             "refuse to push it back until one is added.");
    } else if (utf8_char_count(description) > kDescriptionLimit) {
        warn(console, "The skill description exceeds " + std::to_string(kDescriptionLimit) +
                          " characters; `lmr skills upload` will refuse to push it "
                          "back until it is shortened.");
    }
    auto markdown = page_markdown(*context, args.page);
    if (!markdown) return fail(std::move(markdown.error()));
    if (trim_whitespace(*markdown).empty()) {
        warn(console,
             "The page has no content; `lmr skills upload` will refuse to "
             "push the skill back until the body "
             "is filled in.");
    }

    const fs::path base = args.directory.value_or(fs::path("."));
    const fs::path target = base / name;
    struct stat st {};
    // An early look, so that the hint about --force comes before attachments are fetched;
    // install_skill_directory looks again and decides. stat follows links, so a dangling link
    // passes here and makes the final rename fail instead.
    if (!args.force && ::stat(target.c_str(), &st) == 0) return fail(skill_exists_error(target));
    // An ordinary failure leaves the base directory in place, as asked for;
    // a signal takes back the directories made for it here, once the
    // staging directory inside is gone, unless something else came in.
    auto base_on_signal = wrap_create_path_error(platform::make_own_dirs(base, 0777), output::shown_path(base));
    if (!base_on_signal) return fail(std::move(base_on_signal.error()));
    // Created inside `base` so that it shares a file system with `target`: a rename cannot cross
    // from one file system to another.
    auto staging = wrap_staging_dir_in_error(platform::TempDirectory::create_in(base, ".lmr-skill-"), output::shown_path(base));
    if (!staging) return fail(std::move(staging.error()));
    // Done on the staging directory because the rename carries its mode over to the installed
    // skill.
    give_default_rights(staging->path());

    auto text = render_skill_md({name, description, *markdown, args.page});
    if (!text) return fail(std::move(text.error()));
    if (auto written = write_new_file(staging->path() / kSkillFileName, *text); !written) return written;
    // A skills database may lack a files property; this test is what allows download_attachments
    // to dereference `schema->files`.
    if (schema->files) {
        if (auto fetched = download_attachments(*context, page->root(), *schema, staging->path()); !fetched) return fetched;
    }
    // Ownership of the staging directory passes to the installer, which releases it after a
    // successful rename; `staging` must not be used from here on.
    if (auto installed = install_skill_directory(std::move(*staging), target, args.force); !installed) return installed;
    print_success(console, "Downloaded skill to " + output::shown_path(target));
    return {};
}

}  // namespace lmr::commands::skills
