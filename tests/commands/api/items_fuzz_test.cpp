// A bounded random run over request items: every item list gives inputs or
// a clean error, never a crash; no accepted header frames the request, and
// the HTTP layer refuses whatever header could split one.
#include <gtest/gtest.h>

#include <random>

#include "api/http.hpp"
#include "commands/api/items.hpp"

namespace lmr::commands::api_command {
namespace {

TEST(ItemsFuzz, RandomItemsGiveInputsOrCleanErrors) {
    static const char* const kPieces[] = {"a", "Content-Length", "Transfer-Encoding", "Host", "Authorization", "X-A", ":", "=",
                                          "==", ":=", "[", "]", "[]", "0", "99999999999", ".", "\\", "\"", "{", "}", "null",
                                          "true", "\r\n", "\n", "\x01", "\x7f", " ", "\xc3\xa9", "\xff", "@", "Bearer X"};
    std::mt19937 rng(15);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto http = ::lmr::api::HttpClient::build(MapEnv{});
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> items(1 + pick(3));
        for (auto& item : items) {
            std::size_t n = 1 + pick(6);
            for (std::size_t i = 0; i < n; ++i) item += kPieces[pick(std::size(kPieces))];
        }
        auto inputs = parse_inline_inputs(items);
        if (!inputs) {
            EXPECT_TRUE(inputs.error().message().starts_with("Failed to parse inline request input: "));
            continue;
        }
        ++accepted;
        if (inputs->body) {
            EXPECT_TRUE(inputs->body->is_object() || inputs->body->is_array() || inputs->body->is_null());
        }
        ::lmr::api::Request request("POST", "http://127.0.0.1:9/x");
        for (const auto& [name, value] : inputs->headers) {
            EXPECT_FALSE(::lmr::api::is_client_owned_header(name)) << name;
            request.replace_header(name, value);
        }
        // A value with a line break or another control never goes out.
        bool splits = false;
        for (const auto& [name, value] : inputs->headers) {
            for (unsigned char c : value) splits = splits || ((c < 0x20 && c != '\t') || c == 0x7f);
        }
        if (splits) {
            EXPECT_FALSE(http.check(request));
        }
    }
    EXPECT_GT(accepted, 500) << "the run reaches the accepting paths";
}

}  // namespace
}  // namespace lmr::commands::api_command
