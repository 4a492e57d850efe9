// Prose on standard error goes through print_note and the status-line doors,
// which show a word's controls by code point. Writing to the raw standard
// error sink is kept to the few places that draw the program's own control
// sequences, or a block whose every piece is cleaned where it is made; a new
// one must be added here with its reason, or use a door.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace lmr {
namespace {

namespace fs = std::filesystem;

// Each file allowed to write the raw sink, and why.
const std::map<std::string, std::string> kRawWriters = {
    {"output/spinner.cpp", "the spinner's redraws and its clear"},
    {"commands/files/upload_progress.cpp", "the upload bar's redraws and its clear"},
    {"commands/workers/sync/status.cpp", "the live status view's cursor moves"},
    {"commands/workers/sync/terminal_cursor.cpp", "showing and hiding the cursor"},
    {"commands/shared/command_context.cpp", "drawing the prompts, which show their question's controls"},
    {"commands/login.cpp", "drawing the workspace picker"},
    {"commands/workspace_picker.cpp", "drawing the workspace picker"},
    {"projects/dotenv.cpp", "the env plan: keys checked to be variable names, cleaned for the sink"},
};

TEST(RawStderrWriters, OnlyTheKnownFilesWriteTheRawSink) {
    const fs::path root = LMR_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root)) << root;
    const std::regex raw_write(R"(\berr\.write\()");
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        if (!std::regex_search(source, raw_write)) continue;
        const std::string name = entry.path().lexically_relative(root).generic_string();
        found.push_back(name);
        EXPECT_TRUE(kRawWriters.contains(name)) << name << " writes to the raw standard error: use print_note or a status door";
    }
    // An entry whose file no longer writes the sink goes too.
    for (const auto& [name, why] : kRawWriters) {
        EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name << " (" << why << ") no longer writes it";
    }
}

}  // namespace
}  // namespace lmr
