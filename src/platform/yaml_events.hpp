// The events of a YAML stream, pulled one at a time by libyaml, opened on
// first use, from a file or from a text held in memory. Nothing is built: a scalar's text lives until the next
// event, an alias is only its name, and what the reader holds follows the
// nesting of the stream, not its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::platform {

struct YamlEvent {
    enum class Kind : std::uint8_t {
        Scalar,
        SequenceStart,
        SequenceEnd,
        MappingStart,
        MappingEnd,
        Alias,
        DocumentStart,
        DocumentEnd,
        StreamStart,
        StreamEnd,
    };
    Kind kind = Kind::StreamEnd;
    // A scalar's value (its bytes as UTF-8), valid until the next event.
    std::string_view text;
    // The anchor a node is given, or the one an alias names; empty when
    // there is none. Valid until the next event.
    std::string_view anchor;
    // A scalar's tag as the stream spells it out ("tag:yaml.org,2002:str"
    // for "!!str", "!" for the non-specific "! x"); empty when it has none,
    // or when the reader takes tags on demand (YamlEvents::tags_on_demand).
    // Valid until the next event.
    std::string_view tag;
    // Whether a scalar is plain: neither quoted nor a block scalar.
    bool plain = false;
    // For an alias, the mark its anchor was given (YamlEvents::flag_anchor);
    // 0 where it was given none.
    std::uint8_t mark = 0;
    // Where the event starts, from 1.
    std::size_t line = 0;
    std::size_t column = 0;
};

// Why the stream could not be read to its end.
struct YamlFailure {
    enum class Kind : std::uint8_t {
        Load,    // libyaml could not be opened: `cause`
        Read,    // the file could not be read: `cause`
        Syntax,  // the text is no YAML: `description`
        Copy,    // the bytes read could not be written to the copy: `cause`
    };
    Kind kind = Kind::Syntax;
    Cause cause;
    // The reader's own words, with the line and column where it stopped and,
    // where it has one, what it was reading then: "while parsing a flow
    // sequence at line 1, column 12: did not find expected ',' or ']' at
    // line 2, column 1".
    std::string description;
};

class YamlEvents {
public:
    // The events of the first `size` bytes of the regular file open as `fd`
    // (borrowed for the reader's life): the size it had when it was opened,
    // so a file that grows as it is read ends there. Read from its start
    // with pread, so the descriptor's own offset plays no part. A document
    // that declares more directives, or longer ones, than
    // YamlDirectiveGuard lets it, gives more anchors than kMaxAnchors or
    // nests deeper than kMaxNesting, is refused as a failure of its syntax.
    //
    // With `copy_to`, each piece read is written to that descriptor before
    // the parser has it, so a copy made while reading holds exactly the
    // bytes the events came from, and nothing is read twice.
    static std::expected<YamlEvents, YamlFailure> open(int fd, std::uint64_t size, int copy_to = -1);

    // The events of `text`, which must outlive the reader. The same checks
    // as a file's.
    static std::expected<YamlEvents, YamlFailure> open(std::string_view text);

    YamlEvents(YamlEvents&&) noexcept;
    YamlEvents& operator=(YamlEvents&&) noexcept;
    ~YamlEvents();

    // The parser checks every open flow collection at each token, so a text
    // costs its tokens times its nesting: 10 MB of sequences nested 64 deep
    // already cost three times what a flat one does, and one nested 10
    // million deep would run for hours. A lockfile nests six or seven
    // levels, a front matter two or three; a collection deeper than this is
    // refused as a failure of the syntax.
    static constexpr std::size_t kMaxNesting = 64;

    // A document gives fewer where it gives any; the reader refuses a node
    // past them as a failure of its syntax, so that no reader which keeps
    // what each anchor names keeps more.
    static constexpr std::size_t kMaxAnchors = 500'000;

    // The next event; after StreamEnd, StreamEnd again. After a failure of
    // the reader's own bounds, that failure again. An alias to no anchor
    // before it in its document is refused ("found undefined alias"), as a
    // reader that builds the document does.
    std::expected<YamlEvent, YamlFailure> next();

    // Marks the anchor of the node just given (for the end of a collection,
    // the collection's own), so that its aliases come with that `mark`,
    // until the anchor is given again: what a reader needs of
    // an anchored node where an alias stands for it (a key it wants, what a
    // mapping holds), kept with the anchor at no cost of its own. A mark is
    // at most FlaggedTexts::kMaxMark. A collection's anchor names it from
    // its start, and from its end again, as readers that build the
    // document bind it once the collection is made: an anchor given again
    // inside it names the collection once it ends.
    void flag_anchor(std::uint8_t mark = 1);

    // Scalars come with no tag from here on (its length costs a pass over
    // it, and a long %TAG prefix makes every tag long); a reader that wants
    // one asks for the scalar just given with scalar_tag.
    void tags_on_demand();
    std::string_view scalar_tag() const;

    // A failure of the caller's own at `event` ("<what> at line L, column C").
    static YamlFailure syntax_at(std::string_view what, const YamlEvent& event);

private:
    struct State;
    explicit YamlEvents(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lmr::platform
