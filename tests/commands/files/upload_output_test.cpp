// One file upload record in the three output modes, and the progress bar's
// line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/files/upload_output.hpp"
#include "commands/files/upload_progress.hpp"
#include "output/console.hpp"
#include "support/compact_values.hpp"

namespace lmr::commands::files {
namespace {

using nlohmann::json;

struct Printed {
    std::string out;
    std::string err;
};

Printed print(const json& record, bool as_json, bool plain, bool terminal) {
    output::StringSink out(terminal);
    output::StringSink err;
    MapEnv env{{"NO_COLOR", "1"}};
    output::Console console{out, err, false, env};
    EXPECT_TRUE(print_file_upload(console, records::value_from_text(record.dump()), as_json, plain));
    return {out.text(), err.text()};
}

TEST(FileUploadOutput, HumanLinesAndTheOptionalOnes) {
    EXPECT_EQ(print(json{{"id", "u1"}}, false, false, true).out,
              "ID             u1\nFilename       \nStatus         \nContent type   \nContent length \n"
              "Created time   \nLast edited    \nExpiry time    \n");
    auto full = json::parse(R"({"id":"u1","filename":"a.png","status":"uploaded","content_type":"image/png",
        "content_length":12,"created_time":"t1","last_edited_time":"t2","expiry_time":null,
        "number_of_parts":{"sent":2,"total":"3"},"upload_url":"https://x/u","complete_url":""})");
    EXPECT_EQ(print(full, false, false, true).out,
              "ID             u1\nFilename       a.png\nStatus         uploaded\nContent type   image/png\n"
              "Content length 12\nCreated time   t1\nLast edited    t2\nExpiry time    \nParts          2/3\n"
              "Upload URL     https://x/u\n");
    auto odd_parts = json::parse(R"({"number_of_parts":{"sent":true,"total":3}})");
    EXPECT_EQ(print(odd_parts, false, false, true).out.find("Parts"), std::string::npos);
    auto hostile = json::parse(R"({"id":"a\u001b]0;x\u0007b"})");
    EXPECT_EQ(print(hostile, false, false, true).out.substr(0, 22), "ID             a]0;xb\n");
}

TEST(FileUploadOutput, PlainLineAndJson) {
    auto record = json::parse(R"({"id":"u1","filename":"a\tb.txt","status":"pending","content_length":5,
        "created_time":"t","expiry_time":"e","z":{"b":1,"a":[1,2]}})");
    EXPECT_EQ(print(record, false, false, false).out, "u1\ta b.txt\tpending\t\t5\tt\te\n");
    EXPECT_EQ(print(record, false, true, true).out, "u1\ta b.txt\tpending\t\t5\tt\te\n");
    EXPECT_EQ(print(json{{"b", 1}, {"a", {1, 2}}}, true, false, true).out, "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 1\n}\n");
}

TEST(UploadProgress, LineFillsTheWidth) {
    ProgressFrame frame{"*", "photo.png", 512, 2048, 3, 60, false};
    std::string line = render_progress_line(frame);
    EXPECT_EQ(line, "* Uploading photo.png [====>-----------] 512 B/2.00 KiB (3s)");
    EXPECT_EQ(line.size(), 60u);
    frame.done = frame.total;
    EXPECT_EQ(render_progress_line(frame), "* Uploading photo.png [=============] 2.00 KiB/2.00 KiB (3s)");
    frame.width = 10;
    EXPECT_NE(render_progress_line(frame).find("[=]"), std::string::npos) << "a narrow terminal keeps one cell";

    EXPECT_EQ(format_binary_size(1023), "1023 B");
    EXPECT_EQ(format_binary_size(20971520), "20.00 MiB");
    EXPECT_EQ(format_binary_size(1536ULL * 1024 * 1024), "1.50 GiB");
    EXPECT_EQ(format_eta(std::nullopt), "?");
    EXPECT_EQ(format_eta(125), "2m 05s");
    EXPECT_EQ(format_eta(3720), "1h 02m");
}

TEST(UploadProgress, OnlyOnATerminalWithoutVerbose) {
    output::StringSink out;
    output::StringSink err(true);
    output::StringSink pipe(false);
    MapEnv env{{"NO_COLOR", "1"}};
    output::Console console{out, err, false, env};
    output::Console piped{out, pipe, false, env};
    EXPECT_FALSE(start_upload_progress(console, 10, "a", true));
    EXPECT_FALSE(start_upload_progress(piped, 10, "a", false));

    auto cleared = start_upload_progress(console, 10, "a", false);
    ASSERT_TRUE(cleared);
    cleared->advance(10);
    cleared->finish_and_clear();
    EXPECT_TRUE(err.text().starts_with("\r\x1b[2K")) << err.text();
    EXPECT_TRUE(err.text().ends_with("\r\x1b[2K")) << "cleared after the last part";

    err.clear();
    auto failed = start_upload_progress(console, 10, "a", false);
    failed->advance(4);
    failed->abandon();
    EXPECT_TRUE(err.text().ends_with("4 B/10 B (0s)\n") || err.text().ends_with("4 B/10 B (1s)\n")) << err.text();
}

}  // namespace
}  // namespace lmr::commands::files
