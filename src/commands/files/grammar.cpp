/*
 * Declares the arguments and help of the `files` subcommands and turns parsed matches into the
 * records that the commands run on. `build_files_subcommands` pairs each function that adds
 * arguments with the one that reads them, and the two must agree on the argument names, such as
 * "content_type". `mounted` ties the record to `run_files_command`, while `read_files_command`
 * yields a record from the parent's matches without running it.
 */
#include "commands/files/grammar.hpp"

#include "cli/help_text.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/query_options.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "commands/datasources/datasources.hpp"
#include "commands/files/files.hpp"
#include "commands/workers/common.hpp"

namespace lmr::commands::files {

namespace {

// Nothing here makes an option required or rules out a combination, so a filename and an external
// URL can both be set in the same `CreateArgs`.
void add_create_args(cli::Command& create) {
    create.add_arg(cli::Arg::option("filename")
                       .value_name("NAME")
                       .help("Override the uploaded filename when reading file "
                             "bytes from stdin"));
    create.add_arg(cli::Arg::option("content_type").value_name("MIME").help("Override the uploaded MIME type"));
    create.add_arg(cli::Arg::option("external_url")
                       .value_name("URL")
                       .help("Import a publicly accessible HTTPS file instead of "
                             "reading bytes from stdin"));
    // The shared helpers on these lines supply the arguments that the reader looks up as `json`,
    // `plain` and `lumora_version`.
    workers::add_output_flags(create);
    create.add_arg(lumora_version_option());
    // Borrowing works because the text is a function-local static, which is not destroyed before
    // the program exits.
    create.set_after_long_help(cli::Text::borrowed(files_after_long_help()));
}

void add_get_args(cli::Command& get) {
    get.add_arg(
        cli::Arg::positional("upload_id").value_name("UPLOAD_ID").help("The file upload id to retrieve").required());
    workers::add_output_flags(get);
    get.add_arg(lumora_version_option());
    get.set_after_long_help(cli::Text::borrowed(files_after_long_help()));
}

void add_list_args(cli::Command& list) {
    workers::add_output_flags(list);
    list.add_arg(lumora_version_option());
    list.set_after_long_help(cli::Text::borrowed(files_list_after_long_help()));
}

}  // namespace

// The text is put together on the first call and kept; later calls return a reference to the same
// string.
const std::string& files_after_long_help() {
    static const std::string text = [] {
        std::string out = cli::help_heading("Examples:");
        out +=
            "\n  lmr files create < file.png"
            "\n  lmr files create --filename photo.png --content-type image/png "
            "< /tmp/blob"
            "\n  lmr files create --external-url "
            "https://example.com/images/photo.png"
            "\n  lmr files get <upload-id>"
            "\n  lmr files list"
            "\n\n";
        out += cli::help_heading("Notes:");
        out +=
            "\n  - `lmr files create` always stages stdin bytes as a multipart "
            "upload."
            "\n  - `lmr files create` is quiet on success except for the TTY "
            "progress bar on byte uploads."
            "\n  - `--external-url` creates an external-url upload instead of "
            "reading stdin."
            "\n  - `lmr files list` currently returns only the first page; "
            "pagination is not implemented yet."
            "\n  - Byte uploads show a progress bar on stderr when stderr is a TTY."
            "\n\n";
        out += public_api_env_vars_help();
        return out;
    }();
    return text;
}

// `files list` has a text of its own, which opens with the limits of paging where the other shows
// examples. It is built once in the same way.
const std::string& files_list_after_long_help() {
    static const std::string text = [] {
        std::string out = cli::help_heading("Pagination:");
        out +=
            "\n  `lmr files list` currently returns only the first page of results."
            "\n  Follow-up pagination flags and auto-pagination are not "
            "implemented yet."
            "\n\n";
        // These variables are spelled out here, while `files_after_long_help` takes its block from
        // `public_api_env_vars_help`, so a change to the variables has to be considered in both
        // places.
        out += cli::env_vars_help({
            {"LUMORA_API_BASE_URL", "Base URL for public API requests (default varies by --env)"},
            {"LUMORA_API_DOCS_BASE_URL", "Base URL for OpenAPI lookups used to resolve the latest version"},
            {"LUMORA_API_TOKEN", "Override the token used for authentication"},
            {"LUMORA_API_VERSION", "Lumora-Version header to send (same as --lumora-version)"},
            {"LUMORA_HOME", "Override the CLI state root for cache and config"},
        });
        return out;
    }();
    return text;
}

CreateArgs read_create_args(const cli::Matches& m) {
    return {.filename = m.text("filename"),
            .content_type = m.text("content_type"),
            .external_url = m.text("external_url"),
            .json = m.flag("json"),
            .plain = m.flag("plain"),
            .lumora_version = m.text("lumora_version")};
}

GetArgs read_get_args(const cli::Matches& m) {
    // The grammar marks the ID as required; the fallback turns a missing value into an empty
    // string, so that the field can be a plain string. `get_file_upload` passes the ID through
    // `encode_path_segment` before it looks up anything.
    return {.upload_id = m.text("upload_id").value_or(""),
            .json = m.flag("json"),
            .plain = m.flag("plain"),
            .lumora_version = m.text("lumora_version")};
}

ListArgs read_list_args(const cli::Matches& m) {
    return {.json = m.flag("json"), .plain = m.flag("plain"), .lumora_version = m.text("lumora_version")};
}

namespace {

// The subcommand runs the files command on the record `read` takes out of it.
template <class Args>
cli::Command mounted(cli::Command&& sub, Args (*read)(const cli::Matches&)) {
    // This works in two stages. The outer function reads the matches into a record, and the action
    // it returns owns that record by value, so it does not depend on the matches when it runs
    // later. Standard input is examined only in the second stage, when the action is run.
    sub.set_runs([read](const cli::Matches& m) -> cli::Action {
        return [command = FilesCommand(read(m))](CommandContext& context) {
            return run_files_command(datasources::lookup_inputs(context), command, process_upload_source());
        };
    });
    // `sub` is an lvalue inside the function although its type is an rvalue reference, so the move
    // is what keeps the command from being copied.
    return std::move(sub);
}

}  // namespace

void build_files_subcommands(cli::Command& files) {
    files.set_subcommand_required();
    files.set_after_long_help(cli::Text::borrowed(files_after_long_help()));
    // `Args` is deduced from the reader, so the reader given here decides which alternative of
    // `FilesCommand` the subcommand runs. Mounting "get" with `read_list_args` would compile and
    // list the uploads.
    files.add_subcommand(mounted(
        workers::leaf("create", add_create_args, "Create a file upload from stdin or an external URL"), read_create_args));
    files.add_subcommand(mounted(workers::leaf("get", add_get_args, "Retrieve a file upload by id"), read_get_args));
    files.add_subcommand(mounted(workers::leaf("list", add_list_args, "List file uploads").alias("ls"), read_list_args));
}

// Without a chosen subcommand the result is a default `FilesCommand`, which holds the variant's
// first alternative, so the caller cannot tell this case from a real choice. The names compared
// below must match those given to `workers::leaf`.
FilesCommand read_files_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    if (!sub) return {};
    std::string_view name = m.subcommand_name();
    if (name == "create") return read_create_args(*sub);
    if (name == "get") return read_get_args(*sub);
    if (name == "list") return read_list_args(*sub);
    unrecognized_subcommand(m);
    return {};
}

}  // namespace lmr::commands::files
