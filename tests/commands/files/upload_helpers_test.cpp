// The pure preparation steps of an upload: names, content types and the part
// plan.
#include <gtest/gtest.h>

#include <map>

#include "commands/files/multipart_plan.hpp"
#include "commands/files/upload_names.hpp"
#include "output/content_type.hpp"
#include "output/upload_name.hpp"

namespace lmr::commands::files {
namespace {

TEST(ContentType, RulesInOrder) {
    const std::string png = "\x89PNG\r\n\x1a\n....";
    // The order checked here is the explicit type, then the content, then the name, and last a
    // general type: `text/plain` for text and `application/octet-stream` otherwise.
    EXPECT_EQ(output::resolve_content_type("  ", std::nullopt, "hi"), "text/plain") << "a blank explicit type is none";
    // An explicit type that is not blank is returned untouched, spaces included, even though the
    // content is a PNG.
    EXPECT_EQ(output::resolve_content_type(" image/x ", std::nullopt, png), " image/x ");
    EXPECT_EQ(output::resolve_content_type(std::nullopt, "notes.txt", png), "image/png") << "content before name";
    // The name `.txt` has no ending, as its one dot comes first, and the byte 0xff is not valid
    // UTF-8 text.
    EXPECT_EQ(output::resolve_content_type(std::nullopt, ".txt", "\xff"), "application/octet-stream") << "dot-file";
    // No bytes at all count as text.
    EXPECT_EQ(output::resolve_content_type(std::nullopt, std::nullopt, ""), "text/plain");

    EXPECT_EQ(guess_content_type_from_name(" a/b", "x.png"), " a/b");
    // Without content to look at, the ending of the name decides, in upper or lower case. When it
    // tells nothing, the result is empty rather than a general type.
    EXPECT_EQ(guess_content_type_from_name(" ", "dir/x.PNG"), "image/png");
    EXPECT_EQ(guess_content_type_from_name(std::nullopt, ".png"), std::nullopt);
    EXPECT_EQ(guess_content_type_from_name(std::nullopt, "x."), std::nullopt);
    EXPECT_EQ(guess_content_type_from_name(std::nullopt, ".."), std::nullopt);
    EXPECT_EQ(guess_content_type_from_name(std::nullopt, std::nullopt), std::nullopt);

    EXPECT_EQ(output::default_upload_file_name("image/png"), "upload.png");
    // A type without a known ending falls back to `bin`.
    EXPECT_EQ(output::default_upload_file_name("application/x-nothing"), "upload.bin");
}

TEST(UrlFileName, LastNamedSegmentOfAnHttpsUrl) {
    // A trailing slash is skipped, and query and fragment are cut off. The scheme matches in any
    // case, but must be https. The name stays in its encoded form: `%20` is not decoded, and a
    // plain space comes out as `%20`.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://example.com/a/photo.png/", "photo.png"},
        {"HTTPS://example.com/a/my%20file.pdf?x=1#frag", "my%20file.pdf"},
        {"https://example.com/a/my file.pdf", "my%20file.pdf"},
        {"https://example.com/", std::nullopt},
        {"https://example.com", std::nullopt},
        {"http://example.com/x.png", std::nullopt},
        {"ftp://example.com/x.png", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(file_name_from_url(url), name) << url;
}

TEST(StdinFileName, TheRedirectedFilesOwnNameOnly) {
    // Builds a link reader out of a map from path to target; a path missing from the map acts as a
    // link that cannot be read.
    auto from = [](std::map<std::string, std::string> links) {
        return stdin_source_file_name([links](const char* path) -> std::optional<std::string> {
            auto it = links.find(path);
            if (it == links.end()) return std::nullopt;
            return it->second;
        });
    };
    EXPECT_EQ(from({{"/proc/self/fd/0", "/home/u/report.pdf"}}), "report.pdf");
    // The pipe gives no name, so the second link is used and its target gives `x.bin`.
    EXPECT_EQ(from({{"/proc/self/fd/0", "pipe:[123]"}, {"/dev/fd/0", "/tmp/x.bin"}}), "x.bin");
    EXPECT_EQ(from({{"/proc/self/fd/0", "socket:[9]"}}), std::nullopt);
    EXPECT_EQ(from({{"/proc/self/fd/0", "[eventfd]"}}), std::nullopt);
    // A target that is itself a standard input device does not name the user's file.
    EXPECT_EQ(from({{"/proc/self/fd/0", "/dev/stdin"}}), std::nullopt);
    EXPECT_EQ(from({{"/proc/self/fd/0", "/"}}), std::nullopt);
    // Linux adds this suffix to the link of a file that has been removed; it is kept as part of
    // the name.
    EXPECT_EQ(from({{"/proc/self/fd/0", "/tmp/old.txt (deleted)"}}), "old.txt (deleted)");
    EXPECT_EQ(from({}), std::nullopt);
}

TEST(MultipartPlan, PartSizeBetweenFiveAndTwentyMiB) {
    // The part size is the size divided by 1000 parts, held to at least 5 MiB: 6000000000 / 1000 =
    // 6000000, while 0 and 1 get the minimum. The last case divides to exactly 20 MiB, the upper
    // limit.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 5242880}, {1, 5242880}, {6000000000ULL, 6000000}, {20971520000ULL, 20971520},
    };
    for (auto [size, part] : cases) EXPECT_EQ(plan_multipart_parts(size).value(), part) << size;
    // An empty upload still counts as one part.
    EXPECT_EQ(multipart_part_count(0, 5242880), 1u);
    // The count rounds up, so one byte past a full part makes a second one.
    EXPECT_EQ(multipart_part_count(5242881, 5242880), 2u);
    EXPECT_EQ(multipart_part_count(20971520000ULL, 20971520), 1000u);

    // One byte more would need either a 1001st part or parts larger than 20 MiB.
    auto refused = plan_multipart_parts(20971520001ULL);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CliError::Kind::Api);
    EXPECT_EQ(refused.error().message(), "This upload would require more than 1000 multipart requests.");
    EXPECT_EQ(refused.error().hint(), "Try a smaller file, or use the raw public API if you need a custom multipart strategy.");
    // The refusal is made locally, so there is no HTTP status to report.
    EXPECT_FALSE(refused.error().status());
}

}  // namespace
}  // namespace lmr::commands::files
