// Keys read from a terminal's bytes, here through a pipe whose writing end
// stays open, as a terminal's does while nobody types.
#include "platform/terminal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace lmr::platform {
namespace {

class KeyBytes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
    void TearDown() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // Everything is written before the first read: the sequences of the
    // cases arrive whole, as a terminal delivers one key press.
    void type(const std::string& bytes) { ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    Step<KeyPress> next() { return read_key(fds_[0]); }

private:
    int fds_[2] = {-1, -1};
};

TEST_F(KeyBytes, EscapeSequencesAreReadWholeAndEndWhereTheyEnd) {
    struct Case {
        const char* name;
        std::string bytes;
        Key key;
    };
    const Case cases[] = {
        {"up", "\x1b[A", Key::Up},
        {"down in application mode", "\x1bOB", Key::Down},
        {"right with a modifier", "\x1b[1;5C", Key::Right},
        {"left", "\x1b[D", Key::Left},
        {"another sequence", "\x1b[3~", Key::Other},
        {"alt and a letter", "\x1bx", Key::Other},
        {"enter", "\r", Key::Enter},
        {"ctrl-c", "\x03", Key::Interrupt},
    };
    for (const auto& c : cases) {
        // The letter after it shows that the sequence took all its bytes and no more.
        type(c.bytes + "z");
        auto key = next();
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key->key, c.key) << c.name;
        auto after = next();
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(after->key, Key::Char) << c.name;
        EXPECT_EQ(after->text, "z") << c.name;
    }
}

TEST_F(KeyBytes, AnEscNothingFollowsIsTheEscapeKey) {
    type("\x1b");
    auto key = next();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->key, Key::Escape);
    // The next key is read as usual.
    type("\x1b[B");
    auto down = next();
    ASSERT_TRUE(down);
    EXPECT_EQ(down->key, Key::Down);
}

}  // namespace
}  // namespace lmr::platform
