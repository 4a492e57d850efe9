#include "projects/yaml_value_tree.hpp"

#include <cstddef>
#include <ostream>
#include <streambuf>

#include <yaml-cpp/yaml.h>

namespace lmr::projects {

namespace {

// What the copies may cost, in bytes of text: a node costs as much as 32
// (about what it takes in memory beyond its text), and a byte of a key
// written back as YAML four (the writer takes a few hundred nanoseconds
// over each). A document without aliases costs at most about 50 units a
// byte of its own: no source holds more than three nodes in two bytes
// (`[:,:]`, a sequence of empty pairs), a scalar reads back no longer than
// it is written, and a key that is a collection is written back in at most
// five bytes a byte unless collections nest in it a hundred deep. So it
// stays below 64 times its size; the floor lets a small document use a few
// aliases freely, and holds a refused one to some 64,000 nodes or half a
// megabyte of keys.
constexpr std::size_t kNodeUnits = 32;
constexpr std::size_t kKeyTextUnits = 4;
constexpr std::size_t kUnitsPerByte = 64;
constexpr std::size_t kFloorUnits = 2 * 1024 * 1024;
// The reader refuses documents that nest 500 levels deep; only aliases
// reach deeper, and they may not: so the recursion here and in the YAML
// writer goes no deeper than the reader's own.
constexpr std::size_t kMaxDepth = 500;

struct TooFar {};

class Expansion {
public:
    explicit Expansion(std::size_t source_bytes) : left_(kUnitsPerByte * source_bytes + kFloorUnits) {}

    nlohmann::json convert(const YAML::Node& node, std::size_t depth) {
        enter(depth);
        switch (node.Type()) {
            case YAML::NodeType::Scalar:
                charge(node.Scalar().size());
                return node.Scalar();
            case YAML::NodeType::Sequence: {
                nlohmann::json array = nlohmann::json::array();
                for (const auto& item : node) array.push_back(convert(item, depth + 1));
                return array;
            }
            case YAML::NodeType::Map: {
                nlohmann::json object = nlohmann::json::object();
                for (const auto& member : node) {
                    // A key met twice keeps its last value.
                    nlohmann::json value = convert(member.second, depth + 1);
                    object[key_text(member.first, depth + 1)] = std::move(value);
                }
                return object;
            }
            default:
                return nullptr;
        }
    }

private:
    // Pays for the content of `node` and checks its depth without building
    // anything: the keys inside it are written out only as part of it.
    void pay_for(const YAML::Node& node, std::size_t depth) {
        enter(depth);
        if (node.IsScalar()) return charge(node.Scalar().size());
        for (const auto& item : node) {
            if (node.IsSequence()) {
                pay_for(item, depth + 1);
            } else {
                pay_for(item.first, depth + 1);
                pay_for(item.second, depth + 1);
            }
        }
    }

    void enter(std::size_t depth) {
        if (depth > kMaxDepth) throw TooFar{};
        charge(kNodeUnits);
    }

    void charge(std::size_t units) {
        if (units > left_) throw TooFar{};
        left_ -= units;
    }

    // A key that is not a scalar is paid for first, so that its content is
    // bounded and known to nest within bounds before the writer, which
    // recurses, walks it; its text is charged byte by byte as it is
    // written (a node the key reaches twice is written once, with an
    // anchor).
    std::string key_text(const YAML::Node& key, std::size_t depth) {
        if (key.IsScalar()) {
            charge(key.Scalar().size());
            return key.Scalar();
        }
        pay_for(key, depth);
        ChargedText text(*this);
        std::ostream stream(&text);
        stream.exceptions(std::ios::badbit);  // lets TooFar out of the writer
        YAML::Emitter emitter(stream);
        emitter << key;
        return std::move(text.bytes);
    }

    // The writer's output, each byte charged before it is kept.
    class ChargedText final : public std::streambuf {
    public:
        explicit ChargedText(Expansion& budget) : budget_(budget) {}
        std::string bytes;

    protected:
        int_type overflow(int_type ch) override {
            if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
            budget_.charge(kKeyTextUnits);
            bytes.push_back(traits_type::to_char_type(ch));
            return ch;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            budget_.charge(kKeyTextUnits * static_cast<std::size_t>(n));
            bytes.append(s, static_cast<std::size_t>(n));
            return n;
        }

    private:
        Expansion& budget_;
    };

    std::size_t left_;
};

}  // namespace

std::expected<nlohmann::json, std::string> yaml_value_tree(std::string_view text) {
    try {
        const YAML::Node document = YAML::Load(std::string(text));
        Expansion expansion(text.size());
        return expansion.convert(document, 0);
    } catch (const TooFar&) {
        return std::unexpected(std::string(kAliasesExpandTooFar));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace lmr::projects
