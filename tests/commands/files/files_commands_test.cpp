// `files create`, `files get` and `files list` run in-process against the
// fake service: the upload's requests in order, names and types, part
// boundaries, failures at each step and the list's three output modes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/files/files.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "support/public_api_fixture.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::files {
namespace {

using e2e::Reply;
using nlohmann::json;

// The reply to the complete and get requests. It has no content length, created time or expiry
// time, so those columns come out empty when it is printed.
const std::string kRecord =
    R"({"id":"up-1","filename":"report.pdf","status":"uploaded","content_type":"application/pdf"})";

// Runs the commands in-process. The names used but not declared here, such as `svc`, `inputs`,
// `out`, `err` and `tokens`, come from PublicApiFixture.
class FilesCommandTest : public ::testing::Test, protected lmr::testing::PublicApiFixture {
protected:
    lmr::testing::TempDir dir;
    // The answer of the link callback, whatever path it is asked for. The callback reads this
    // member when it runs, so a test has to set it before the upload, not before `stdin_of`. The
    // default names a pipe and so gives no file name.
    std::string link_target = "pipe:[4242]";
    // The descriptor opened by `stdin_of`, or -1 while there is none.
    int input = -1;

    void TearDown() override {
        // Closes just the latest descriptor. `stdin_of` overwrites `input` without closing the old
        // one, so a test that calls it again closes `input` first.
        if (input >= 0) ::close(input);
    }

    // Standard input as a file holding `bytes`.
    UploadSource stdin_of(const std::string& bytes) {
        auto path = dir.path() / "input";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for reading.
        std::ofstream(path, std::ios::binary) << bytes;
        input = ::open(path.c_str(), O_RDONLY);
        // In order: the descriptor, whether it is a terminal, the directory for temporary files,
        // and the link reader. The temporary files land beside `input`, which is why `spare_files`
        // skips that name.
        return {input, false, dir.path(), [this](const char*) -> std::optional<std::string> { return link_target; }};
    }
    // Scripts the three steps of an upload that succeeds. The id `up-1` in the create reply forms
    // the paths of the next two requests.
    void script_upload() {
        svc.on("POST", "/v1/file_uploads", Reply::json(R"({"id":"up-1"})"));
        svc.on("POST", "/v1/file_uploads/up-1/send", Reply::json("{}"));
        svc.on("POST", "/v1/file_uploads/up-1/complete", Reply::json(kRecord));
    }
    // The grammar fills the version from LUMORA_API_VERSION; here it is given.
    template <class Args>
    static Args versioned(Args args) {
        // Fills the version only when the test gave none, so a test can still pass its own. As a
        // template it serves the create, get and list arguments alike.
        if (!args.lumora_version) args.lumora_version = "2026-03-11";
        return args;
    }
    Result<void> upload(CreateArgs args, const UploadSource& source) {
        return upload_file(inputs, versioned(args), source);
    }
    Result<void> get(GetArgs args) { return get_file_upload(inputs, versioned(args)); }
    // `on` replaces the fixture's inputs, for instance with a console whose output is a terminal;
    // null keeps the fixture's own.
    Result<void> list(ListArgs args, const datasources::LookupInputs* on = nullptr) {
        return list_file_uploads(on ? *on : inputs, versioned(args));
    }
    // Reads the first create request of the test, and `at(0)` throws if there was none. Tests that
    // upload several times look at `back()` instead.
    json create_body() { return json::parse(svc.requests_to("/v1/file_uploads").at(0).body); }
    // Counts what an upload left in the directory, leaving out the `input` file that the test
    // itself wrote.
    std::size_t spare_files() {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            n += entry.path().filename() != "input";
        return n;
    }
};

TEST_F(FilesCommandTest, StdinUploadCreatesSendsEachPartThenCompletes) {
    script_upload();
    link_target = "/home/u/docs/report.pdf";
    auto source = stdin_of("%PDF-1.7 tiny");
    ASSERT_TRUE(upload({.plain = true}, source));
    // The 13 bytes fit in one part, and the name is the last component of the link target.
    // Comparing the whole object also catches an unexpected extra key.
    EXPECT_EQ(create_body(), json::parse(R"({"mode":"multi_part","filename":"report.pdf",
                                              "content_type":"application/pdf","number_of_parts":1})"));
    auto sends = svc.requests_to("/v1/file_uploads/up-1/send");
    ASSERT_EQ(sends.size(), 1u);
    // A send request is a form with two fields: the bytes under `file`, then the part's number as
    // text.
    ASSERT_EQ(sends[0].parts.size(), 2u);
    EXPECT_EQ(sends[0].parts[0].name, "file");
    EXPECT_EQ(sends[0].parts[0].filename, "report.pdf");
    EXPECT_EQ(sends[0].parts[0].content, "%PDF-1.7 tiny");
    EXPECT_EQ(sends[0].parts[1].name, "part_number");
    EXPECT_EQ(sends[0].parts[1].content, "1");
    EXPECT_EQ(svc.requests_to("/v1/file_uploads/up-1/complete").size(), 1u);
    // The plain line has seven columns. The last three are empty because the record lacks those
    // fields, but their tabs stay so that column positions hold.
    EXPECT_EQ(out.text(), "up-1\treport.pdf\tuploaded\tapplication/pdf\t\t\t\n");
    EXPECT_EQ(spare_files(), 0u) << "spool and part files are removed";
}

TEST_F(FilesCommandTest, NamesAndTypesFromOptionsLinksAndContent) {
    struct Case {
        std::string link;
        CreateArgs args;
        std::string bytes;
        std::string name;
        std::string type;
    };
    // A pipe, a socket and `/dev/stdin` give no name, so the name is built from the type:
    // `upload.txt` for text, `upload.bin` for bytes that are not valid UTF-8. A blank type counts
    // as not given, so `notes.md` decides `text/markdown`. In the fourth case both options win
    // over the link `/tmp/a.jpg`.
    const Case cases[] = {
        {"pipe:[1]", {}, "hello", "upload.txt", "text/plain"},
        {"socket:[9]", {}, std::string("\x89PNG\r\n\x1a\n", 8), "upload.png", "image/png"},
        {"/tmp/notes.md", {.content_type = std::string("   ")}, "x", "notes.md", "text/markdown"},
        {"/tmp/a.jpg",
         {.filename = std::string("photo.jpg"), .content_type = std::string("image/png")},
         "x",
         "photo.jpg",
         "image/png"},
        {"/dev/stdin",
         {},
         std::string("\xff\xfe", 2),
         "upload.bin",
         "application/octet-stream"},
    };
    script_upload();
    for (const auto& c : cases) {
        link_target = c.link;
        // `stdin_of` is about to overwrite `input`, so the descriptor of the previous case has to
        // be closed here or it would leak.
        if (input >= 0) ::close(input);
        auto source = stdin_of(c.bytes);
        ASSERT_TRUE(upload(c.args, source)) << c.link;
        // Requests pile up over the loop, so the newest create request belongs to this case.
        auto body = json::parse(svc.requests_to("/v1/file_uploads").back().body);
        EXPECT_EQ(body["filename"], c.name) << c.link;
        EXPECT_EQ(body["content_type"], c.type) << c.link;
    }
}

TEST_F(FilesCommandTest, PartBoundariesFollowThePlan) {
    script_upload();
    // 5 MiB, the smallest part size the plan gives.
    const std::uint64_t part = 5242880;
    // One byte more than a part: the first request must carry 5242880 bytes and the second the
    // single `b`.
    auto source = stdin_of(std::string(part, 'a') + "b");
    ASSERT_TRUE(upload({}, source));
    EXPECT_EQ(create_body()["number_of_parts"], 2);
    auto sends = svc.requests_to("/v1/file_uploads/up-1/send");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].parts[0].content.size(), part);
    EXPECT_EQ(sends[1].parts[0].content, "b");
    // Part numbers count from 1, so the second part is 2.
    EXPECT_EQ(sends[1].parts[1].content, "2");
}

TEST_F(FilesCommandTest, FailuresAtEachStep) {
    // A create reply without a string id: no part is sent.
    svc.on("POST", "/v1/file_uploads", Reply::json(R"({"id":7})"));
    auto source = stdin_of("x");
    auto no_id = upload({}, source);
    ASSERT_FALSE(no_id);
    EXPECT_EQ(no_id.error().message(), "Create file upload response did not include an `id`.");
    EXPECT_EQ(no_id.error().exit_code(), 5);
    // The numeric id 7 must not be turned into text and used as a path segment.
    EXPECT_TRUE(svc.requests_to("/v1/file_uploads/7/send").empty());

    // The second of two parts fails: no complete request, exit 5.
    script_upload();
    // Replaces the single reply that `script_upload` set for this path: the first send succeeds
    // and the second gets status 500.
    svc.on_sequence("POST", "/v1/file_uploads/up-1/send",
                    {Reply::json("{}"), Reply::json(R"({"code":"internal","message":"boom"})", 500)});
    ::close(input);
    // 5242881 bytes are one more than 5 MiB, so the plan makes two parts and the second reply of
    // the sequence is reached.
    source = stdin_of(std::string(5242881, 'a'));
    auto part_failed = upload({}, source);
    ASSERT_FALSE(part_failed);
    EXPECT_EQ(part_failed.error().exit_code(), 5);
    EXPECT_EQ(part_failed.error().status(), 500);
    EXPECT_TRUE(svc.requests_to("/v1/file_uploads/up-1/complete").empty());
    // The temporary files go away on the failure path too, not just after a completed upload.
    EXPECT_EQ(spare_files(), 0u);

    // A terminal or empty input is refused before any request.
    auto before = svc.requests().size();
    // The flag alone marks the source as a terminal; descriptor 0 need not be one when the test
    // runs.
    auto terminal = upload({}, {0, true, dir.path(), {}});
    ASSERT_FALSE(terminal);
    EXPECT_EQ(terminal.error().message(),
              "`lmr files create` reads file bytes from stdin unless "
              "`--external-url` is set.");
    ::close(input);
    // A file of no bytes reaches end of input at once. This is an error rather than an upload of
    // one empty part.
    auto empty = upload({}, stdin_of(""));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "No file bytes were received on stdin.");
    // One comparison covers both refusals, since `before` was taken ahead of them.
    EXPECT_EQ(svc.requests().size(), before);
}

TEST_F(FilesCommandTest, ServiceIdsAreOneEscapedSegment) {
    // An id chosen by the service that holds slashes and a dot segment. It goes into the paths of
    // both the send and the complete request, so both have to escape it.
    svc.on("POST", "/v1/file_uploads", Reply::json(R"({"id":"../pages/x"})"));
    // The fake service sees the decoded path; unescaped, the dot segment
    // would have been resolved away on the way and reached /v1/pages/x/send.
    svc.on("POST", "/v1/file_uploads/../pages/x/send", Reply::json("{}"));
    svc.on("POST", "/v1/file_uploads/../pages/x/complete", Reply::json(kRecord));
    ASSERT_TRUE(upload({}, stdin_of("x")));
    EXPECT_EQ(svc.requests_to("/v1/file_uploads/../pages/x/send").size(), 1u);
}

TEST_F(FilesCommandTest, ImportByAddress) {
    struct Case {
        CreateArgs args;
        json body;
    };
    // First case: the trailing slash is skipped, `photo.png` is the name and its ending gives the
    // type. Second: an `http` address yields no name, so both keys are left out. Third: the given
    // type makes up the name `upload.pdf`. Fourth: the given name replaces the segment `%20`, and
    // `.txt` gives the type.
    const Case cases[] = {
        {{.external_url = std::string("https://cdn.example.com/files/photo.png/")},
         {{"mode", "external_url"},
          {"external_url", "https://cdn.example.com/files/photo.png/"},
          {"filename", "photo.png"},
          {"content_type", "image/png"}}},
        {{.external_url = std::string("http://cdn.example.com/photo.png")},
         {{"mode", "external_url"}, {"external_url", "http://cdn.example.com/photo.png"}}},
        {{.content_type = std::string("application/pdf"), .external_url = std::string("http://h/x")},
         {{"mode", "external_url"},
          {"external_url", "http://h/x"},
          {"filename", "upload.pdf"},
          {"content_type", "application/pdf"}}},
        {{.filename = std::string("a b.txt"), .external_url = std::string("https://h/%20")},
         {{"mode", "external_url"},
          {"external_url", "https://h/%20"},
          {"filename", "a b.txt"},
          {"content_type", "text/plain"}}},
    };
    svc.on("POST", "/v1/file_uploads", Reply::json(kRecord));
    // Standard input is a terminal and must not be read.
    for (const auto& c : cases) {
        auto args = c.args;
        args.json = true;
        // The same source without an address is refused as a terminal, so success here shows that
        // this path does not need standard input.
        ASSERT_TRUE(upload(args, {0, true, dir.path(), {}}));
        EXPECT_EQ(json::parse(svc.requests_to("/v1/file_uploads").back().body), c.body);
    }
    // The service fetches the bytes itself, so no send or complete request may follow the create
    // request.
    EXPECT_EQ(svc.requests().size(), std::size(cases)) << "one request per import";
}

TEST_F(FilesCommandTest, GetEscapesTheIdAndRefusesAnEmptyOne) {
    // The scripted path is the decoded one. Unescaped, the `?` would start a query and cut the id
    // down to `a`.
    svc.on("GET", "/v1/file_uploads/a?b/..", Reply::json(kRecord));
    ASSERT_TRUE(get({.upload_id = "a?b/..", .json = true}));
    EXPECT_EQ(json::parse(out.text()), json::parse(kRecord));
    // An empty id would leave no segment after `/v1/file_uploads/`. It is refused as exit code 2,
    // and the count below stays at the one request made above.
    auto empty = get({.upload_id = ""});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().exit_code(), 2);
    EXPECT_EQ(svc.requests().size(), 1u);
}

TEST_F(FilesCommandTest, ListInThreeModesWithThePaginationWarning) {
    const std::string kWarning =
        "Pagination is not implemented yet for `lmr files list`; use `lmr api "
        "v1/file_uploads` for cursor-based "
        "pagination queries.";
    // The first name holds a tab and the second record lacks most fields, to test the columns.
    // `has_more` is what calls for the warning.
    svc.on("GET", "/v1/file_uploads",
           Reply::json(
               R"({"results":[{"id":"u1","filename":"a\tb.png","status":"pending","content_length":12},
                                      {"id":"u22","created_time":"t"}],"has_more":true,"next_cursor":"c"})"));
    ASSERT_TRUE(list({}));
    // The tab inside the name becomes a space, as it would otherwise start a new column. A list
    // row has six columns, without the expiry time of a single record.
    EXPECT_EQ(out.text(), "u1\ta b.png\tpending\t\t12\t\nu22\t\t\t\t\tt\n");
    EXPECT_NE(err.text().find(kWarning), std::string::npos);

    output::StringSink tty(true);
    // Standard output is a terminal here, but errors still go to the fixture's `err`, which
    // therefore collects the warnings of all runs until it is cleared.
    output::Console terminal{tty, err, false, env};
    datasources::LookupInputs on_terminal{terminal, tokens};
    ASSERT_TRUE(list({}, &on_terminal));
    // Columns are as wide as their longest cell plus two spaces: `u22` makes the first five wide,
    // and the header `FILENAME` makes the second ten. The table keeps the tab in the name and
    // counts it as one column. The last column is not padded.
    EXPECT_EQ(tty.text(),
              "ID   FILENAME  STATUS   CONTENT TYPE  CONTENT LENGTH  CREATED TIME\n"
              "u1   a\tb.png   pending                12              \n"
              "u22                                                   t\n");

    out.clear();
    ASSERT_TRUE(list({.json = true}));
    // The array has two records; the whole reply object would have counted three keys.
    EXPECT_EQ(json::parse(out.text()).size(), 2u) << "the results array only";

    svc.on("GET", "/v1/file_uploads", Reply::json(R"({"results":[],"has_more":true})"));
    err.clear();
    tty.clear();
    ASSERT_TRUE(list({}, &on_terminal));
    // With no records not even the table header is printed. The notice goes to `err`, and the
    // warning still follows because `has_more` is true.
    EXPECT_EQ(tty.text(), "");
    EXPECT_TRUE(err.text().starts_with("No file uploads found for this integration.\n")) << err.text();
    EXPECT_NE(err.text().find(kWarning), std::string::npos);

    // `results` that is an object instead of an array gets the same error as if it were absent.
    svc.on("GET", "/v1/file_uploads", Reply::json(R"({"results":{}})"));
    auto bad = list({});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "File uploads list response did not include `results`.");
}

}  // namespace
}  // namespace lmr::commands::files
