// `lmr files`: create an upload from standard input or an address, show one
// upload, list the first page of uploads.
#pragma once

#include <filesystem>

#include "commands/datasources/resolution.hpp"
#include "commands/files/grammar.hpp"
#include "commands/files/upload_names.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::files {

// Where `files create` reads its bytes: a file descriptor (standard input in
// the program), whether it is a terminal, where the spool and part files go,
// and how the name of a redirected file is read.
struct UploadSource {
    int fd = 0;
    bool is_terminal = false;
    std::filesystem::path temp_dir{};
    LinkReader read_link{};
};

// The process's standard input.
UploadSource process_upload_source();

Result<void> upload_file(const datasources::LookupInputs& inputs, const CreateArgs& args, const UploadSource& source);
Result<void> get_file_upload(const datasources::LookupInputs& inputs, const GetArgs& args);
Result<void> list_file_uploads(const datasources::LookupInputs& inputs, const ListArgs& args);

Result<void> run_files_command(const datasources::LookupInputs& inputs, const FilesCommand& command,
                               const UploadSource& source);

}  // namespace lmr::commands::files
