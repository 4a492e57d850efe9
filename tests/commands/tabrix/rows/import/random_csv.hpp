// Random CSV texts for the reader's and the framer's property tests.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace lmr::commands::tabrix::import {

using Records = std::vector<std::vector<std::string>>;

// Records of random fields made of `pieces`, written the way CSV writers do,
// with random line ends: the text and the records it holds.
struct RandomCsv {
    std::string text;
    Records records;
};

// With `blank_lines`, empty lines (which hold no record) now and then
// follow a record.
inline RandomCsv random_csv(std::mt19937& rng, const std::vector<std::string>& pieces, std::size_t width, std::size_t rows, std::size_t max_pieces,
                            bool blank_lines = false) {
    const std::vector<std::string> ends = {"\n", "\r", "\r\n"};
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    RandomCsv csv;
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<std::string> record;
        for (std::size_t f = 0; f < width; ++f) {
            std::string field;
            for (std::size_t k = 0, len = pick(max_pieces); k < len; ++k) field += pieces[pick(pieces.size())];
            record.push_back(field);
        }
        // A record of one empty field is written quoted, as writers do.
        bool quote_all = pick(2) == 0 || (width == 1 && record[0].empty());
        for (std::size_t f = 0; f < width; ++f) {
            const auto& field = record[f];
            if (f > 0) csv.text += ',';
            bool needs = quote_all || field.find_first_of(",\"\r\n") != std::string::npos;
            if (!needs) {
                csv.text += field;
                continue;
            }
            csv.text += '"';
            for (char c : field) csv.text += c == '"' ? std::string("\"\"") : std::string(1, c);
            csv.text += '"';
        }
        csv.text += ends[pick(ends.size())];
        if (blank_lines && pick(4) == 0) {
            for (std::size_t k = 0, n = 1 + pick(3); k < n; ++k) csv.text += ends[pick(ends.size())];
        }
        csv.records.push_back(std::move(record));
    }
    return csv;
}

}  // namespace lmr::commands::tabrix::import
