// Children given input on a pipe: one that writes much before it reads does
// not stall the program, and one that leaves its input unread is told apart
// by the failed write, which never kills the program by SIGPIPE.
#include <gtest/gtest.h>

#include "platform/process_input.hpp"

namespace lmr::platform {
namespace {

ProcessSpec shell(std::string script, std::string input) {
    ProcessSpec spec;
    spec.argv = {"/bin/sh", "-c", std::move(script)};
    spec.in = Stdio::Pipe;
    spec.stdin_data = std::move(input);
    return spec;
}

TEST(ProcessInput, AnswerBeforeReadingDoesNotStall) {
    auto fed = run_process_with_input(shell("head -c 300000 /dev/zero; wc -c", std::string(1 << 20, 'x')));
    ASSERT_TRUE(fed);
    EXPECT_EQ(fed->result.exit_code, 0);
    EXPECT_EQ(fed->result.out.size(), 300000u + std::to_string(1 << 20).size() + 1);
    EXPECT_FALSE(fed->input_error);
}

TEST(ProcessInput, InputLeftUnreadIsAFailedWrite) {
    auto fed = run_process_with_input(shell("exit 4", std::string(1 << 20, 'x')));
    ASSERT_TRUE(fed);
    EXPECT_EQ(fed->result.exit_code, 4);
    ASSERT_TRUE(fed->input_error);
    EXPECT_NE(fed->input_error->text().find("os error 32"), std::string::npos) << fed->input_error->text();

    auto no_input = run_process_with_input(shell("", ""));
    ASSERT_TRUE(no_input);
    EXPECT_FALSE(no_input->input_error);
    ProcessSpec nowhere;
    nowhere.argv = {"no-such-program-here"};
    auto start = run_process_with_input(nowhere);
    ASSERT_FALSE(start);
    EXPECT_TRUE(is_program_not_found(start.error()));
}

}  // namespace
}  // namespace lmr::platform
