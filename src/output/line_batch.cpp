/*
 * Keeps one buffer for two streams, and asking for the stream not being gathered writes the buffer
 * out before handing it over.
 */
#include "output/line_batch.hpp"

#include <mutex>

#include "output/console.hpp"
#include "output/styled_stderr.hpp"

namespace lmr::output {

std::string& LineBatch::gather(Target target) {
    if (target != target_) {
        flush();
        target_ = target;
    }
    return text_;
}

void LineBatch::flush() {
    if (text_.empty()) return;
    if (target_ == Target::Err) {
        (void)err_.write_all(text_);
    } else if (out_) {
        // The lock is held for this write only.
        std::lock_guard guard(out_->lock());
        (void)out_->write(text_);
    }
    text_.clear();
}

}  // namespace lmr::output
