// A spinner on standard error that shows a long step is running. It draws
// from its own ticker thread every 80 ms, and draws nothing at all when
// standard error is not a terminal.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lmr::output {

struct Console;

class Spinner {
public:
    Spinner(Spinner&&) noexcept;
    Spinner& operator=(Spinner&&) noexcept;
    Spinner(const Spinner&) = delete;
    Spinner& operator=(const Spinner&) = delete;
    // A spinner dropped unfinished is finished: "✔" and its message stay.
    ~Spinner();

    void set_message(std::string message);
    // Stops it; the line shows "✔" and `message` and stays.
    void finish_with_message(std::string message);
    // Stops it and removes its line.
    void finish_and_clear();

    struct State;

private:
    friend Spinner start_spinner(Console& console, std::string message);
    explicit Spinner(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Starts a spinner with `message` on the console's standard error.
Spinner start_spinner(Console& console, std::string message);

}  // namespace lmr::output
