// The lines that one piece of a streamed reply yields, gathered while the
// piece is handled and written together once it has been: one write per
// stream per piece, where a write a line would cost a system call each (and
// wake a reader at the other end of a pipe each time). Standard error's lines
// go out before anything that follows them on standard output, and the
// other way round, so the order a reader sees is the order of the lines.
#pragma once

#include <string>

namespace lmr::output {

class Sink;
class StyledStderr;

class LineBatch {
public:
    // `out` may be absent when nothing of the stream goes to standard output.
    explicit LineBatch(StyledStderr& err, Sink* out = nullptr) : err_(err), out_(out) {}
    LineBatch(const LineBatch&) = delete;
    LineBatch& operator=(const LineBatch&) = delete;
    ~LineBatch() { flush(); }

    // The text to append standard error's next line to; what was gathered
    // for standard output is written first.
    std::string& err() { return gather(Target::Err); }
    // The same for standard output (which must be present).
    std::string& out() { return gather(Target::Out); }

    // Writes what is gathered; once the piece's lines have been handled.
    // A failed write is not reported: the lines of a stream are shown as far
    // as they can be, as each one alone was before.
    void flush();

private:
    enum class Target : bool { Err, Out };
    std::string& gather(Target target);

    StyledStderr& err_;
    Sink* out_;
    Target target_ = Target::Err;
    // Kept from piece to piece, so that it is allocated once.
    std::string text_;
};

}  // namespace lmr::output
