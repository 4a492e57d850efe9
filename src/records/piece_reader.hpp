// A record read from pieces of its text as they arrive, never held: each
// piece is checked as it comes, with the rules of `records::read`, and only
// the values its listener asks for are kept. A text that `read<T>` refuses
// (malformed JSON, a field missing, repeated or of the wrong type anywhere
// in the record, text after it) is refused here too, wherever the pieces
// were cut; any other is accepted.
//
// What is kept while reading: the state of the reader (one word a nesting
// level, a key's first bytes, a number's first digits) and the text of the
// values asked for, as much of each as its listener asks. Records of every kind but tagged ones and those with a
// custom kind can be read this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "records/record.hpp"

namespace lmr::records {

// What a piecewise read hands on as it goes. Fields are named by their
// record's table and their place in its declaration (`field_index`).
class PieceListener {
public:
    static constexpr std::size_t kWholeText = static_cast<std::size_t>(-1);
    // Keeps none of a text: its decoded bytes go to text_piece as they come.
    static constexpr std::size_t kStreamed = static_cast<std::size_t>(-2);

    virtual ~PieceListener() = default;
    // Whether the value of the field is wanted. Asked when a text or boolean
    // value of the field begins; other values are never handed on.
    virtual bool wants(const detail::RecordTable& table, std::size_t field) = 0;
    // The most bytes of a wanted text value to keep (all by default). Past
    // them the value is read over, checked as before, and handed on cut on
    // a character boundary of its decoded text. With kStreamed, text() comes
    // at the value's end with nothing kept, once every piece was handed on.
    virtual std::size_t text_kept(const detail::RecordTable&, std::size_t) { return kWholeText; }
    // The next decoded bytes of a wanted text whose text_kept was kStreamed,
    // in order, as they come (a piece may end inside a character). A text
    // handed on this way may yet belong to a record the reader refuses.
    virtual void text_piece(const detail::RecordTable&, std::size_t, std::string_view) {}
    // A wanted value, once read whole: what was kept of its text, and
    // whether that is all of it.
    virtual void text(const detail::RecordTable& table, std::size_t field, std::string_view value, bool whole) = 0;
    virtual void boolean(const detail::RecordTable& table, std::size_t field, bool value) = 0;
    // A record read whole, every field it requires there.
    virtual void record_end(const detail::RecordTable& table) = 0;
};

// The place of the field declared with `key` in its record, or the number
// of fields when none is.
std::size_t field_index(const detail::RecordTable& table, std::string_view key);

class PieceReader {
public:
    // A reader of one `T` that tells `listener`, which must outlive it.
    template <class T>
    static PieceReader of(PieceListener& listener) {
        return PieceReader(detail::kind_of<T>(), listener);
    }

    PieceReader(PieceReader&&) noexcept;
    PieceReader& operator=(PieceReader&&) noexcept;
    ~PieceReader();

    // Takes the next piece. False once the text can no longer be a `T`: the
    // rest need not be read, and `error()` tells why.
    bool feed(std::string_view piece);
    // The text has ended: true when it held one whole `T`, with nothing but
    // blanks after it.
    bool finish();
    // Why the text is refused. No position is given: the text is not held.
    const ReadError& error() const;
    // The bytes held for the text of the string under way (and the next).
    std::size_t text_held() const;

private:
    class Machine;
    PieceReader(const detail::KindInfo& root, PieceListener& listener);
    std::unique_ptr<Machine> machine_;
};

}  // namespace lmr::records
