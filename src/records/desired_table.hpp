// A Tabrix table declared by its desired end state: read from declaration
// files and schema plans, written compact in the plan and apply operations and
// indented in the JSON output. `ColumnConfig` is the one record that refuses
// keys it does not know; an empty one is left out of the records holding it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enums.hpp"
#include "records/record.hpp"

namespace lmr::records {

// Either member may be set without the other: the declaration below does not tie them together.
struct ColumnConfig {
    std::optional<ColumnEntityType> entity_type;
    std::optional<std::string> id;
};

struct CreateSelectOption {
    std::string name;
    std::string title;
    std::optional<std::string> color;
};

// `type` starts as Text and `mutability` as ReadOnly, the zero values of their enums. The key of
// the type is required, so the initial Text is not meant to stand in for a missing one; the
// mutability may be left out.
struct DesiredColumn {
    std::string name;
    std::string title;
    ColumnType type{};
    ColumnConfig config;
    ColumnMutability mutability{};
    std::vector<CreateSelectOption> select_options;
};

// Holds plain strings, not references to a DesiredColumn, so renaming a column means changing the
// constraints that list it too.
struct DesiredUniqueConstraint {
    std::vector<std::string> columns;
};

struct DesiredSchema {
    std::vector<DesiredColumn> columns;
    std::vector<DesiredUniqueConstraint> unique_constraints;
};

// Owns its whole tree by value: copying a table copies its columns, their options and the
// constraints.
struct DesiredTable {
    std::string name;
    std::string title;
    DesiredSchema schema;
};

// Adds one level around the table: a declaration reads `{"table": {...}}`, not the bare table.
struct TableDeclaration {
    DesiredTable table;
};

template <> struct RecordDecl<ColumnConfig> {
    static constexpr std::string_view name = "ColumnConfig";
    // A key such as `entityType` is refused rather than passed over: the keys of this record are
    // in snake case, unlike `selectOptions` in the column around it.
    static constexpr bool deny_unknown = true;
    static constexpr auto fields = std::tuple{
        field::optional("entity_type", &ColumnConfig::entity_type).left_out(),
        field::optional("id", &ColumnConfig::id).left_out(),
    };
};

// An unset color is written as no key at all, not as null.
template <> struct RecordDecl<CreateSelectOption> {
    static constexpr std::string_view name = "CreateSelectOption";
    static constexpr auto fields = std::tuple{
        field::required("name", &CreateSelectOption::name),
        field::required("title", &CreateSelectOption::title),
        field::optional("color", &CreateSelectOption::color).left_out(),
    };
};

// `config` and `selectOptions` vanish from the output when empty, while `mutability` is written
// even at its default. A plain text column thus comes out with name, title, type and mutability.
template <> struct RecordDecl<DesiredColumn> {
    static constexpr std::string_view name = "DesiredColumn";
    static constexpr auto fields = std::tuple{
        field::required("name", &DesiredColumn::name),
        field::required("title", &DesiredColumn::title),
        field::required("type", &DesiredColumn::type),
        field::defaulted("config", &DesiredColumn::config).left_out_when_empty(),
        field::defaulted("mutability", &DesiredColumn::mutability),
        field::defaulted("selectOptions", &DesiredColumn::select_options).left_out_when_empty(),
    };
};

// Each constraint is an object around its list, as in `{"columns": ["a", "b"]}`, not a bare list.
template <> struct RecordDecl<DesiredUniqueConstraint> {
    static constexpr std::string_view name = "DesiredUniqueConstraint";
    static constexpr auto fields = std::tuple{
        field::required("columns", &DesiredUniqueConstraint::columns),
    };
};

// `uniqueConstraints` may be missing on input, yet an empty list is still written: it lacks the
// `left_out_when_empty` that `selectOptions` has.
template <> struct RecordDecl<DesiredSchema> {
    static constexpr std::string_view name = "DesiredSchema";
    static constexpr auto fields = std::tuple{
        field::required("columns", &DesiredSchema::columns),
        field::defaulted("uniqueConstraints", &DesiredSchema::unique_constraints),
    };
};

template <> struct RecordDecl<DesiredTable> {
    static constexpr std::string_view name = "DesiredTable";
    static constexpr auto fields = std::tuple{
        field::required("name", &DesiredTable::name),
        field::required("title", &DesiredTable::title),
        field::required("schema", &DesiredTable::schema),
    };
};

template <> struct RecordDecl<TableDeclaration> {
    static constexpr std::string_view name = "TableDeclaration";
    static constexpr auto fields = std::tuple{
        field::required("table", &TableDeclaration::table),
    };
};

}  // namespace lmr::records
