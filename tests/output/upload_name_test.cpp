/*
 * Checks how an upload gets its file name and content type, and how the program's own path is
 * worked out for shell completion. The name and type tests pass literal bytes that imitate file
 * headers, plus one real executable. The path test passes in the directory lookup as a function,
 * so that it can count calls and make the lookup fail.
 */
#include "output/upload_name.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "output/content_type.hpp"

namespace lmr::output {
namespace {

// A file that cannot be opened gives an empty string, which would be named upload.txt and so fail
// the executable's case below.
std::string file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UploadName, FromTheContentsType) {
    using namespace std::string_literals;
    // Contents holding a NUL need the s suffix, since building a string from a plain literal stops
    // at the first NUL.
    const std::pair<std::string, const char*> cases[] = {
        {"", "upload.txt"},
        {"plain text\n", "upload.txt"},
        {"\xff\xfe\x00\x01"s, "upload.bin"},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "upload.png"},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "upload.jpg"},
        {"%PDF-1.7\n", "upload.pdf"},
        {"PK\x03\x04\x14\0\0\0"s, "upload.zip"},
        {"  <!DOCTYPE html>\n<html></html>", "upload.html"},
        {"<p>hello</p>", "upload.html"},
        {"<?xml version=\"1.0\"?><a/>", "upload.xml"},
        {"BMW owners club", "upload.txt"},  // text, not a bitmap
        {file_bytes("/bin/true"), "upload.bin"},  // ELF: a type without an extension
    };
    for (const auto& [content, name] : cases) EXPECT_EQ(default_upload_file_name(std::nullopt, content), name) << name;
}

TEST(UploadName, GivenNameIsKeptEvenEmpty) {
    EXPECT_EQ(default_upload_file_name("report.csv", "\x89PNG\r\n\x1a\n"), "report.csv");
    // An empty name is still a given name; only nullopt leads to one made from the contents.
    EXPECT_EQ(default_upload_file_name("", "anything"), "");
}

TEST(ContentType, ResolutionOrder) {
    EXPECT_EQ(resolve_content_type("text/csv", std::nullopt, "%PDF-"), "text/csv");
    // A type of nothing but white space counts as not given, so the contents decide.
    EXPECT_EQ(resolve_content_type(" \t", std::nullopt, "%PDF-"), "application/pdf");
    EXPECT_EQ(resolve_content_type(std::nullopt, "notes/README.MD", "# hi"), "text/markdown");
    // An extension that is not known does not end the search: the type comes from the contents, as
    // it does for .bashrc below.
    EXPECT_EQ(resolve_content_type(std::nullopt, "data.unknownext", "x"), "text/plain");
    EXPECT_EQ(resolve_content_type(std::nullopt, ".bashrc", "\xff"), "application/octet-stream");
    EXPECT_EQ(extension_for_type("image/jpeg"), "jpg");
    EXPECT_EQ(extension_for_type("text/plain"), "txt");
    EXPECT_EQ(extension_for_type("audio/x-aiff"), "aif");
    EXPECT_EQ(extension_for_type("application/x-executable"), std::nullopt);
}

TEST(CompleterPath, JoinsRelativeNamesOntoTheCurrentDirectory) {
    int lookups = 0;
    auto cwd = [&]() -> Step<std::filesystem::path> {
        ++lookups;
        return std::filesystem::path("/home/u/proj");
    };
    auto broken = []() -> Step<std::filesystem::path> { return std::unexpected(Cause::from_errno(2)); };
    auto path = [&](std::vector<std::string> args, const auto& dir) { return completer_path(args, dir); };

    EXPECT_EQ(path({"lmr"}, cwd), "lmr");
    EXPECT_EQ(path({}, cwd), "lmr");
    EXPECT_EQ(path({""}, cwd), "");
    // A first argument without a slash, or none at all, is settled without asking for the current
    // directory.
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(path({"/usr/local/bin/lmr"}, cwd), "/usr/local/bin/lmr");
    // The parts are joined without being normalised, so the dot segments stay in the result.
    EXPECT_EQ(path({"./bin/lmr"}, cwd), "/home/u/proj/./bin/lmr");
    EXPECT_EQ(path({"./lmr"}, cwd), "/home/u/proj/./lmr");
    EXPECT_EQ(path({"../x/lmr"}, cwd), "/home/u/proj/../x/lmr");
    // If the lookup fails, the relative path is returned as it was given instead of an error.
    EXPECT_EQ(path({"bin/lmr"}, broken), "bin/lmr");
    EXPECT_EQ(path({"bin/lm\xffr"}, cwd), "/home/u/proj/bin/lm\uFFFDr");

    auto failed = join_optional_path(std::unexpected(Cause("gone")), "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "gone");
}

}  // namespace
}  // namespace lmr::output
