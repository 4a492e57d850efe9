/*
 * Reads query replies and holds the cells of their rows. Each row's cells are first kept as
 * checked text; once a page is read, hold_page_cells() joins the texts into one array, parses it
 * once and lets the rows share the result. A row outside a page parses its own text in root() on
 * first use.
 */
#include "records/query.hpp"

namespace lmr::records {

std::expected<QueryResult, ReadError> read_query_result(std::string_view body) {
    auto result = read_untagged<QueryResponse, QueryRejected>(body, "QueryResult");
    if (!result) return std::unexpected(result.error());
    if (auto* page = std::get_if<QueryResponse>(&*result)) hold_page_cells(page->rows);
    return std::move(*result);
}

std::expected<TabrixClientErrorData, ReadError> read_tabrix_client_error_data(const Value& client_data) {
    return read_from_value<TabrixClientErrorData>(client_data);
}

// An object, checked with the rules of free values (and so with their
// failures), kept as its text.
bool CustomKind<RowCells>::read(JsonReader& r, RowCells& out) {
    int c = r.peek_value();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c != '{') return r.invalid_type("a map");
    std::string_view text;
    if (!detail::skip_free_value(r, text)) return false;
    out = RowCells();
    out.text_.assign(text);
    return true;
}

// Rows must not be held by a page yet: a held row has no text left and would come out as an empty
// object.
void hold_page_cells(std::vector<QueryRow>& rows) {
    std::size_t size = 2;
    for (const auto& row : rows) size += row.cells.text_.size() + 1;
    std::string all;
    all.reserve(size);
    all += '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) all += ',';
        const std::string& text = rows[i].cells.text_;
        // A row made by hand holds no text: an empty object.
        all += text.empty() ? std::string_view("{}") : std::string_view(text);
    }
    all += ']';
    // Each text was checked when it was read, so the whole reads.
    auto page = read_compact_value(std::move(all), RepeatedKeys::KeepLast);
    // The rows still have their texts here, so root() can parse each alone.
    if (!page) return;
    auto held = std::make_shared<const Value>(std::move(*page));
    std::size_t i = 0;
    held->root().for_each_element([&](Value::Ref cells) {
        RowCells& row = rows[i++].cells;
        // The swap gives up the buffer, which clear() may keep. Cells refer into the page, so each
        // row shares its ownership.
        std::string().swap(row.text_);
        row.page_ = held;
        row.cells_ = cells;
    });
}

std::optional<Value::Ref> RowCells::root() const {
    // Fills mutable members from a const method, so first use of one row by several threads needs
    // a lock outside.
    if (!cells_ && !text_.empty()) {
        if (auto value = read_compact_value(std::string(text_), RepeatedKeys::KeepLast)) {
            page_ = std::make_shared<const Value>(std::move(*value));
            cells_ = page_->root();
        }
    }
    return cells_;
}

void RowCells::write(JsonWriter& w) const {
    if (auto cells = root()) {
        records::write(w, *cells);
    } else {
        w.begin_object();
        w.end_object();
    }
}

}  // namespace lmr::records
