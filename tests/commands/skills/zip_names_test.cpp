/*
 * Checks how names stored in an archive become path components and readable text. The path test
 * expects either the cleaned components or no value at all, and the decoding test takes Python's
 * cp437 codec as its reference.
 */
#include <gtest/gtest.h>

#include "commands/skills/zip_names.hpp"
#include "platform/process.hpp"

namespace lmr::commands::skills {
namespace {

TEST(ZipNames, SafePaths) {
    using Path = std::optional<std::vector<std::string>>;
    // Dots are resolved before the verdict: a/../b.txt stays inside and gives b.txt, while
    // a/../../x climbs out and gives nothing. A single letter before a colon is dropped as a
    // drive, but ab:c keeps its colon.
    const std::pair<std::string, Path> cases[] = {
        {"a/b.txt", Path{{"a", "b.txt"}}},
        {"a\\b.txt", Path{{"a", "b.txt"}}},
        {"/etc/x", Path{{"etc", "x"}}},
        {"\\\\server\\share\\x", Path{{"x"}}},
        {"C:\\dir\\x", Path{{"dir", "x"}}},
        {"c:x", Path{{"x"}}},
        {"a/../b.txt", Path{{"b.txt"}}},
        {"./a//./b/", Path{{"a", "b"}}},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"..\\x", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"/", std::nullopt},
        {"a:b/c", Path{{"b", "c"}}},
        {"ab:c/d", Path{{"ab:c", "d"}}},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(safe_zip_path(name), path) << name;
}

TEST(ZipNames, CodePage437MatchesPythonsCodec) {
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
    platform::ProcessSpec spec;
    spec.argv = {"python3", "-c", "import sys; sys.stdout.buffer.write(bytes(range(0x80, 0x100)).decode('cp437').encode())"};
    auto r = platform::run_process(spec);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(decode_zip_name(high), r->out);
    EXPECT_EQ(decode_zip_name("caf\xC3\xA9"), "caf\xC3\xA9");  // valid UTF-8 stays
    EXPECT_EQ(decode_zip_name("caf\x82"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace lmr::commands::skills
