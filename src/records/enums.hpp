// The closed sets of lower-case words the service names kinds and states
// with. Each is read and written through its one table of wire values (in
// value order, which is also the order an error message lists them in).
// Human and plain output print `wire_name(value)`, except the column
// mutability, whose tables show `label(value)`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/record.hpp"

namespace lmr::records {

// The numeric value is the position in the wire table, so a new name goes in at the same place in
// both. MultiSelect is 6 and entry 6 is `multi_select`; ArrayText is 10 and entry 10 is
// `array_text`. Moving one without the other would still compile, but pair names with the wrong
// words.
enum class ColumnType : std::uint8_t {
    Text, Number, Checkbox, Date, Timestamp, Select, MultiSelect, Person, Relation, Json,
    ArrayText, ArrayNumber, ArrayCheckbox, ArrayDate, ArrayTimestamp, ArrayPerson, ArrayRelation,
};
// ReadOnly comes first and so is what a value-initialised member holds, as in DesiredColumn;
// swapping the two would change that default.
enum class ColumnMutability : std::uint8_t { ReadOnly, ReadWrite };
// Provisioning is 0 here but 1 in WorkspaceProvisioningStatus; as scoped enums the two cannot be
// mixed without a cast.
enum class TableObjectStatus : std::uint8_t { Provisioning, Active, Error, Archived };
// OptionSortKey is 3 here and 1 in IndexColumnTarget, though both have the same word on the wire,
// so the numbers cannot be carried from one enum to the other.
enum class IndexType : std::uint8_t { Btree, Gin, Trigram, OptionSortKey };
enum class IndexBuildState : std::uint8_t { Missing, Building, Invalid, Ready };
enum class IndexColumnTarget : std::uint8_t { Value, OptionSortKey };
enum class SortDirection : std::uint8_t { Asc, Desc };
enum class NullsPosition : std::uint8_t { First, Last };
enum class ViewRole : std::uint8_t { Default, Custom };
enum class ViewColumnSource : std::uint8_t { Base, Join, CollectionJoin, ViewColumn };
enum class JoinSourceType : std::uint8_t { Tabrix, Collection };
enum class ColumnMetadataAvailability : std::uint8_t { Available, Partial, Unavailable };
// ColumnConfig holds this as an optional: having no entity type is an unset member there, not a
// value of this enum.
enum class ColumnEntityType : std::uint8_t { Collection };
enum class WorkspaceProvisioningStatus : std::uint8_t { NotProvisioned, Provisioning, Ready, Failed };
enum class CapabilityType : std::uint8_t { Sync, AiConnector };
enum class DatabaseDeclarationType : std::uint8_t { Managed, Attached };
// The one value a refused Tabrix query carries in each of these.
enum class QueryRejectedStatus : std::uint8_t { Error };
enum class QueryRejectedCode : std::uint8_t { QueryInvalid };

// The array length is written out. Too many words do not compile, but with too few the remaining
// entries are silently empty text, so the length and the words must grow together with the enum.
template <> struct EnumDecl<ColumnType> {
    static constexpr std::array<std::string_view, 17> wire = {
        "text", "number", "checkbox", "date", "timestamp", "select", "multi_select", "person", "relation", "json",
        "array_text", "array_number", "array_checkbox", "array_date", "array_timestamp", "array_person", "array_relation",
    };
};
// These underscore words are for the wire; `label` gives the hyphenated ones people see.
template <> struct EnumDecl<ColumnMutability> {
    static constexpr std::array<std::string_view, 2> wire = {"read_only", "read_write"};
};
template <> struct EnumDecl<TableObjectStatus> {
    static constexpr std::array<std::string_view, 4> wire = {"provisioning", "active", "error", "archived"};
};
template <> struct EnumDecl<IndexType> {
    static constexpr std::array<std::string_view, 4> wire = {"btree", "gin", "trigram", "option_sort_key"};
};
template <> struct EnumDecl<IndexBuildState> {
    static constexpr std::array<std::string_view, 4> wire = {"missing", "building", "invalid", "ready"};
};
template <> struct EnumDecl<IndexColumnTarget> {
    static constexpr std::array<std::string_view, 2> wire = {"value", "option_sort_key"};
};
template <> struct EnumDecl<SortDirection> {
    static constexpr std::array<std::string_view, 2> wire = {"asc", "desc"};
};
template <> struct EnumDecl<NullsPosition> {
    static constexpr std::array<std::string_view, 2> wire = {"first", "last"};
};
template <> struct EnumDecl<ViewRole> {
    static constexpr std::array<std::string_view, 2> wire = {"default", "custom"};
};
// Nothing derives a word from its enumerator: CollectionJoin and `collection_join` are paired by
// position alone, so renaming the enumerator leaves the wire word as it is.
template <> struct EnumDecl<ViewColumnSource> {
    static constexpr std::array<std::string_view, 4> wire = {"base", "join", "collection_join", "view_column"};
};
template <> struct EnumDecl<JoinSourceType> {
    static constexpr std::array<std::string_view, 2> wire = {"tabrix", "collection"};
};
template <> struct EnumDecl<ColumnMetadataAvailability> {
    static constexpr std::array<std::string_view, 3> wire = {"available", "partial", "unavailable"};
};
template <> struct EnumDecl<ColumnEntityType> {
    static constexpr std::array<std::string_view, 1> wire = {"collection"};
};
// The zero value is `not_provisioned` here, while TableObjectStatus starts at `provisioning`.
template <> struct EnumDecl<WorkspaceProvisioningStatus> {
    static constexpr std::array<std::string_view, 4> wire = {"not_provisioned", "provisioning", "ready", "failed"};
};
template <> struct EnumDecl<CapabilityType> {
    static constexpr std::array<std::string_view, 2> wire = {"sync", "ai_connector"};
};
template <> struct EnumDecl<DatabaseDeclarationType> {
    static constexpr std::array<std::string_view, 2> wire = {"managed", "attached"};
};
template <> struct EnumDecl<QueryRejectedStatus> {
    static constexpr std::array<std::string_view, 1> wire = {"error"};
};
template <> struct EnumDecl<QueryRejectedCode> {
    static constexpr std::array<std::string_view, 1> wire = {"query_invalid"};
};

// The text human tables show for a column's mutability; also its command-line value.
constexpr std::string_view label(ColumnMutability value) {
    // Everything but ReadOnly reads as `read-write`, so a third value would need a case of its own
    // here.
    return value == ColumnMutability::ReadOnly ? "read-only" : "read-write";
}

// The command-line value of a column type: the wire value with "-" for "_".
inline std::string cli_value(ColumnType value) {
    // A copy, since the words in the wire table are constant. MultiSelect goes from `multi_select`
    // to `multi-select`; a one-word type such as `text` comes out unchanged.
    std::string text(wire_name(value));
    for (char& c : text) {
        if (c == '_') c = '-';
    }
    return text;
}

}  // namespace lmr::records
