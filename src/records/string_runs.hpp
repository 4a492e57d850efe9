// The bytes inside a JSON string, read many at a time: plain text scanned
// sixteen bytes at a time, whole valid UTF-8 characters passed over, and
// escapes decoded from one table straight into room the caller made. Both
// string readers use these, the whole-text one (records/json_reader) and the
// piecewise one (records/json_pieces), so they take exactly the same texts.
//
// A run stops at the first byte it cannot settle alone: a quote, a control
// character, an escape or a UTF-8 sequence that is invalid or not whole
// before `end`. The reader looks at that byte itself, with the rules and
// messages it always had; everything before it was valid.
#pragma once

namespace lmr::records::detail {

// The length of the UTF-8 sequence that byte `c` leads, and the range of
// its second byte; false for a byte that leads none.
bool utf8_lead(unsigned char c, int& length, unsigned char& lo, unsigned char& hi);

// What the escape `\c` stands for, or 0 when `c` is not one of the eight
// one-letter escapes (`u` is not one of them).
char escaped_byte(unsigned char c);

// From `p`, plain text and whole valid multi-byte characters; gives the
// first byte of anything else (a backslash among them).
const char* skip_text(const char* p, const char* end);

// From `p`, the string's bytes decoded into `out`, which is moved past what
// was written. The room at `out` must hold `end - p` bytes: no run writes
// more bytes than it reads, though it may write scratch bytes up to there.
const char* decode_run(const char* p, const char* end, char*& out);

// The same reading with nothing written, for a text that is only checked.
const char* check_run(const char* p, const char* end);

}  // namespace lmr::records::detail
