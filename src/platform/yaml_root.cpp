/*
 * Reads a YAML text's events for its top-level keys and for what aliases stand for. The two
 * readers share one numbering: every event from next() counts one, StreamStart being 0, so an
 * ordinal handed to a visitor finds the same event when the text is read again. Nothing is kept of
 * the tree but a depth and a few flags.
 */
#include "platform/yaml_root.hpp"


namespace lmr::platform {

namespace {

using Kind = YamlEvent::Kind;

bool starts_node(Kind kind) {
    return kind == Kind::Scalar || kind == Kind::Alias || kind == Kind::SequenceStart || kind == Kind::MappingStart;
}

}  // namespace

std::expected<std::size_t, YamlFailure> read_yaml_root(std::string_view text, YamlRootVisitor& visitor) {
    auto events = YamlEvents::open(text);
    if (!events) return std::unexpected(std::move(events.error()));
    std::size_t documents = 0;
    // Collections open around the next event, and whether the root is a
    // mapping whose next node is a key, and whether that key's value is
    // wanted.
    std::size_t depth = 0;
    bool root_mapping = false;
    bool next_is_key = false;
    bool wanted = false;
    for (std::uint64_t ordinal = 0;; ++ordinal) {
        auto event = events->next();
        if (!event) return std::unexpected(std::move(event.error()));
        const Kind kind = event->kind;
        // Later documents are not shown to the visitor but are read to here, so a syntax error in
        // one fails the whole call.
        if (kind == Kind::StreamEnd) return documents;
        if (kind == Kind::DocumentStart) {
            ++documents;
            continue;
        }
        if (kind == Kind::SequenceEnd || kind == Kind::MappingEnd) {
            --depth;
            continue;
        }
        if (!starts_node(kind)) continue;
        // What key_anchor said is kept with the anchor, for its aliases.
        if (kind == Kind::Scalar && !event->anchor.empty() && visitor.key_anchor(*event)) events->flag_anchor();
        const bool anchor_wanted = kind == Kind::Alias && event->mark != 0;
        if (documents == 1) {
            if (depth == 0) {
                visitor.root(*event);
                root_mapping = kind == Kind::MappingStart;
                next_is_key = true;
            } else if (depth == 1 && root_mapping) {
                if (next_is_key) {
                    wanted = (kind == Kind::Scalar || kind == Kind::Alias) && visitor.key(*event, anchor_wanted, ordinal);
                } else if (wanted) {
                    visitor.value(*event, ordinal);
                }
                // Only nodes at depth 1 take turns. In {a: [1, 2], b: 3} the sequence's start is
                // a's value, 1 and 2 pass at depth 2, and b is a key again.
                next_is_key = !next_is_key;
            }
        }
        if (kind == Kind::SequenceStart || kind == Kind::MappingStart) ++depth;
    }
}

YamlEvent YamlNode::event() const {
    YamlEvent shown;
    shown.kind = kind;
    shown.text = text;
    shown.tag = tag;
    shown.plain = plain;
    return shown;
}

std::expected<std::vector<YamlNode>, YamlFailure> resolve_yaml_aliases(std::string_view text,
                                                                       std::span<const YamlAlias> aliases) {
    std::vector<YamlNode> nodes(aliases.size());
    if (aliases.empty()) return nodes;
    auto events = YamlEvents::open(text);
    if (!events) return std::unexpected(std::move(events.error()));
    // The node each alias would name if it stood at the event read now.
    std::vector<YamlNode> latest(aliases.size());
    std::size_t done = 0;
    // Entries must come in ascending ordinal, since only the one at `done` is compared. The text
    // after the last alias is not read.
    for (std::uint64_t ordinal = 0; done < aliases.size(); ++ordinal) {
        auto event = events->next();
        if (!event) return std::unexpected(std::move(event.error()));
        if (event->kind == Kind::StreamEnd) break;
        // With "a: &x 1", "b: *x", "c: &x 2" in a block mapping, the alias is event 6 and takes 1;
        // the second &x, event 8, comes too late.
        while (done < aliases.size() && aliases[done].ordinal == ordinal) {
            nodes[done] = std::move(latest[done]);
            ++done;
        }
        if (event->anchor.empty() || event->kind == Kind::Alias) continue;
        // A later anchor overwrites an earlier one. Nothing is cleared between documents: an alias
        // needs an anchor in its own document, which has replaced any older node by then.
        for (std::size_t i = done; i < aliases.size(); ++i) {
            if (aliases[i].anchor != event->anchor) continue;
            latest[i].kind = event->kind;
            latest[i].text.assign(event->text);
            latest[i].tag.assign(event->tag);
            latest[i].plain = event->plain;
        }
    }
    return nodes;
}

bool is_yaml_null(const YamlEvent& scalar) {
    const std::string_view text = scalar.text;
    const bool null_text = text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
    // A quoted "" or "~" is a string unless tagged as null.
    return null_text && ((scalar.plain && scalar.tag.empty()) || scalar.tag == kYamlNullTag);
}

}  // namespace lmr::platform
