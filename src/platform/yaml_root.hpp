// The top of a YAML text held in memory, for the readers that want a few
// keys of the mapping at its root and nothing else (a page's front matter,
// SKILL.md's): its events are read once, and what is kept follows the keys
// asked for, not the text. Every document is read to the end, so a fault
// anywhere refuses the text; only the first is shown to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/yaml_events.hpp"

namespace lmr::platform {

// What a reader of the root is shown, in the order of the text.
class YamlRootVisitor {
public:
    virtual ~YamlRootVisitor() = default;
    // Whether an anchored scalar, used as a key through an alias, may be a
    // key the reader wants: the answer is kept with its anchor (a collection
    // never is one).
    virtual bool key_anchor(const YamlEvent& scalar) = 0;
    // The first document's root: a scalar, a collection's start or an alias.
    virtual void root(const YamlEvent& node) = 0;
    // A key of the root mapping: a scalar, or an alias with what
    // key_anchor said of its anchor. A key that is a collection is skipped
    // with its value. Whether the value is wanted.
    virtual bool key(const YamlEvent& key, bool wanted_anchor, std::uint64_t ordinal) = 0;
    // The value of a wanted key: a scalar, a collection's start (skipped
    // after), or an alias. An alias, key or value, is told to
    // resolve_yaml_aliases by its `ordinal`.
    virtual void value(const YamlEvent& value, std::uint64_t ordinal) = 0;
};

// Reads `text` through: how many documents it holds, or what YamlEvents
// refused.
std::expected<std::size_t, YamlFailure> read_yaml_root(std::string_view text, YamlRootVisitor& visitor);

// An alias the reader was shown, to be resolved.
struct YamlAlias {
    std::uint64_t ordinal = 0;
    std::string anchor;
};

// A node an alias names, copied out of its event.
struct YamlNode {
    YamlEvent::Kind kind = YamlEvent::Kind::Scalar;  // or SequenceStart, MappingStart
    std::string text;
    std::string tag;
    bool plain = false;

    // An event that shows this node; valid while the node lives.
    YamlEvent event() const;
};

// The nodes that `aliases` (in the order they were shown, from one
// read_yaml_root of the same text) name, each the last node given its
// anchor before it: the text read again up to the last of them.
std::expected<std::vector<YamlNode>, YamlFailure> resolve_yaml_aliases(std::string_view text,
                                                                       std::span<const YamlAlias> aliases);

// The YAML 1.2 core schema's null, as a scalar's event shows it: plain and
// untagged, or tagged !!null, with the empty text, ~, null, Null or NULL.
bool is_yaml_null(const YamlEvent& scalar);

inline constexpr std::string_view kYamlStrTag = "tag:yaml.org,2002:str";
inline constexpr std::string_view kYamlNullTag = "tag:yaml.org,2002:null";

}  // namespace lmr::platform
