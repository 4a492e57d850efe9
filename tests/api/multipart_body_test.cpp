// The form body as libcurl reads it: piece by piece, each part's first bytes
// in a read of their own (the per-piece hooks of the upload tests count on
// it), and again from any place it seeks to.
#include "api/multipart_body.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>

#include "platform/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace lmr::api {
namespace {

struct Read {
    FormBody::Place place;
    std::string bytes;
};

std::vector<Read> read_all(FormBody& body, std::size_t buffer) {
    std::vector<Read> reads;
    std::string piece(buffer, '\0');
    for (;;) {
        const FormBody::Place place = body.place();
        auto n = body.read(piece);
        EXPECT_TRUE(n) << (n ? 0 : n.error());
        if (!n || *n == 0) return reads;
        reads.push_back({place, piece.substr(0, *n)});
    }
}

std::string joined(const std::vector<Read>& reads) {
    std::string all;
    for (const auto& r : reads) all += r.bytes;
    return all;
}

TEST(FormBody, ReadsEachPartInPiecesOfItsOwnAndAgainFromWhereItSeeks) {
    testing::TempDir dir;
    const auto path = dir.write("source.bin", "0123456789");
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY));
    ASSERT_TRUE(fd.valid());
    const std::vector<FormPart> parts = {
        FormPart{"a", "abc", std::nullopt, std::nullopt},
        FormPart{"empty", "", std::nullopt, std::nullopt},
        FormPart{"file", {}, "f.bin", "application/zip", FileRange{fd.get(), 3, 4}},
    };
    FormBody body(parts, "B", true);
    const std::string expected =
        "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nabc"
        "\r\n--B\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n"
        "\r\n--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\nContent-Type: application/zip\r\n\r\n3456"
        "\r\n--B--\r\n";
    EXPECT_EQ(body.size(), expected.size());

    // A buffer larger than the body: one read per part, then the close.
    auto reads = read_all(body, 1 << 16);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(joined(reads), expected);
    const std::pair<std::size_t, std::uint64_t> places[] = {{0, 0}, {1, 0}, {2, 0}, {2, 4}};
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(std::pair(reads[i].place.part, reads[i].place.part_offset), places[i]) << i;
    }

    // Back to the start, or into a part's data, with a buffer of any size.
    for (std::size_t buffer : {1, 2, 7}) {
        ASSERT_TRUE(body.seek(0));
        EXPECT_EQ(joined(read_all(body, buffer)), expected) << buffer;
    }
    const std::size_t in_file = expected.find("3456") + 1;
    ASSERT_TRUE(body.seek(in_file));
    EXPECT_EQ(body.place().part, 2u);
    EXPECT_EQ(body.place().part_offset, 1u);
    EXPECT_EQ(joined(read_all(body, 3)), expected.substr(in_file));
    EXPECT_FALSE(body.seek(expected.size() + 1));

    // A range the file no longer holds fails the read rather than send less.
    FormBody beyond({FormPart{"file", {}, "f.bin", std::nullopt, FileRange{fd.get(), 8, 5}}}, "B", true);
    std::string piece(256, '\0');
    auto first = beyond.read(piece);
    ASSERT_TRUE(first);
    EXPECT_TRUE(piece.substr(0, *first).ends_with("\r\n\r\n89")) << piece.substr(0, *first);
    auto short_read = beyond.read(piece);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error(), EIO);
}

// A name or file name is written byte for byte but for `"` and the
// controls, which go as percent escapes: none reaches the head raw, and a
// NUL no longer cuts the name short (that sent another name than the one
// given).
TEST(FormBody, WritesQuotesAndEveryControlOfANameAsEscapes) {
    struct Case {
        std::string given;
        std::string written;
    };
    const Case cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"a\x01" "b.txt", "a%01b.txt"},
        {std::string("a\0b", 3), "a%00b"},
        {"tab\there", "tab%09here"},
        {"\x1b[31m\x1f", "%1B[31m%1F"},
        {"del\x7f", "del%7F"},
        {"q\"\r\n", "q%22%0D%0A"},
        {"\\ \xc3\xa9 \x80\xff %41 ~", "\\ \xc3\xa9 \x80\xff %41 ~"},
    };
    for (const auto& c : cases) {
        FormBody body({FormPart{c.given, "v", c.given, std::nullopt}}, "B", true);
        EXPECT_EQ(joined(read_all(body, 1 << 16)),
                  "--B\r\nContent-Disposition: form-data; name=\"" + c.written + "\"; filename=\"" + c.written + "\"\r\n\r\nv\r\n--B--\r\n")
            << c.written;
    }
}

// The form's content type names one boundary, the body's: the caller's own
// is dropped wherever it stands and however it is written, in RFC 2231's
// forms too; every other parameter stays as written, a ";" inside a quoted
// value included, and parameters without a media type are the form's.
TEST(FormContentType, NamesTheBodysBoundaryAlone) {
    struct Case {
        std::string named;
        std::string sent;
    };
    const Case cases[] = {
        {"", "multipart/form-data; boundary=B"},
        {"  ", "multipart/form-data; boundary=B"},
        {"multipart/form-data", "multipart/form-data; boundary=B"},
        {"Multipart/Form-Data; charset=utf-8", "Multipart/Form-Data; charset=utf-8; boundary=B"},
        {"multipart/form-data; boundary=abc", "multipart/form-data; boundary=B"},
        {"multipart/form-data;boundary=abc;x=1", "multipart/form-data;x=1; boundary=B"},
        {"multipart/mixed; BOUNDARY=\"a;b\\\"c\"; charset=x", "multipart/mixed; charset=x; boundary=B"},
        {"multipart/related; type=\"text/html; boundary=no\"; Boundary=abc", "multipart/related; type=\"text/html; boundary=no\"; boundary=B"},
        {"multipart/form-data; boundary=a; boundary=b", "multipart/form-data; boundary=B"},
        {"multipart/form-data;", "multipart/form-data; boundary=B"},
        {"multipart/form-data ; ;x=1;", "multipart/form-data;x=1; boundary=B"},
        {"; boundary=abc", "multipart/form-data; boundary=B"},
        {"multipart/form-data; boundaryx=1; xboundary=2", "multipart/form-data; boundaryx=1; xboundary=2; boundary=B"},
        {" \tmultipart/form-data \t", "multipart/form-data; boundary=B"},
        {"; charset=x", "multipart/form-data; charset=x; boundary=B"},
        {" ; charset=x; boundary=abc", "multipart/form-data; charset=x; boundary=B"},
        {"multipart/form-data; boundary*=utf-8''abc; x=1", "multipart/form-data; x=1; boundary=B"},
        {"multipart/form-data; Boundary*0=ab; BOUNDARY*1*=cd; boundary=e", "multipart/form-data; boundary=B"},
        {"multipart/form-data; boundaryx*=1", "multipart/form-data; boundaryx*=1; boundary=B"},
        {"multipart/form-data; q=\"\"", "multipart/form-data; q=\"\"; boundary=B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_content_type(c.named, "B"), c.sent) << c.named;
        EXPECT_EQ(form_content_type_problem(c.named), std::nullopt) << c.named;
    }
}

// A type that HTTP would not read as a media type and parameters is refused:
// sent with the body's boundary after it, a reader would find another
// boundary (the caller's, read as the type), or none (an open quote
// swallows the rest).
TEST(FormContentType, RefusesWhatDoesNotReadAsAMediaTypeAndParameters) {
    struct Case {
        std::string named;
        std::string problem;
    };
    const std::string no_type = "no media type (type/subtype) before the first `;`";
    const Case cases[] = {
        {"boundary=abc", no_type},
        {"multipart", no_type},
        {"multipart/", no_type},
        {"/form-data", no_type},
        {"multipart / form-data", no_type},
        {"multipart/form data; x=1", "text after the media type or a parameter's value"},
        {"multipart/form-data; charset=\"x", "an unclosed quoted string"},
        {"text/plain; boundary=\"unclosed; x=1", "an unclosed quoted string"},
        {"multipart/form-data; q=\"ends in a backslash\\", "an unclosed quoted string"},
        {"multipart/form-data; charset", "a parameter without `=`"},
        {"multipart/form-data; charset; boundary=abc", "a parameter without `=`"},
        {"multipart/form-data; =x", "a parameter without a name"},
        {"multipart/form-data; boundary=", "a parameter without a value"},
        {"multipart/form-data; boundary=;x=1", "a parameter without a value"},
        {"multipart/related; Boundary = abc", "white space around a parameter's `=`"},
        {"multipart/form-data; boundary= abc", "white space around a parameter's `=`"},
        {"multipart/form-data; x=\"a\"b", "text after the media type or a parameter's value"},
        {"multipart/form-data; x=a b", "text after the media type or a parameter's value"},
        {"multipart/form-data; x=a,b", "text after the media type or a parameter's value"},
        {"multipart/form-data; x=@", "a parameter value that is neither a token nor a quoted string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_content_type_problem(c.named), c.problem) << c.named;
        EXPECT_EQ(form_content_type(c.named, "B"), std::unexpected(c.problem)) << c.named;
    }
}

}  // namespace
}  // namespace lmr::api
