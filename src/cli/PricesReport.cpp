/*
 * Lists the prices in force, with the state of the prices file ahead of them, as JSON or as a
 * table. Both forms take the rows from rowsByIdentifier, add the default row separately at the
 * end, and convert each price through perMillion. The human form collects the cells of all rows
 * before it writes any, because a column's width depends on its widest cell.
 */
#include "cli/PricesReport.h"

#include "core/TextFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace gaugewell {
namespace {

// The table holds prices per token; per million they read back as written, rounded to 12 digits so that the
// division's last bit does not show.
double perMillion(double perToken)
{
    std::array<char, 64> buffer{};
    // Twelve significant digits fit easily in the buffer, so the result needs no error check. A
    // product such as 2.9999999999999996 is written as "3" and read back as exactly 3.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), perToken * 1'000'000.0,
                                       std::chars_format::general, 12);
    double value = 0;
    std::from_chars(buffer.data(), written.ptr, value);
    return value;
}

// The order is a contract: jsonPrices picks the prices by index, and humanReport's headings follow
// the same sequence.
std::array<double, 5> pricesOf(const ModelPricing& pricing)
{
    return {perMillion(pricing.inputPerToken), perMillion(pricing.outputPerToken),
            perMillion(pricing.cacheWrite5mPerToken), perMillion(pricing.cacheWrite1hPerToken),
            perMillion(pricing.cacheReadPerToken)};
}

// Sorts pointers, so the table's own order stays as it is and no row is copied. They must not be
// used after the table is gone or its rows have changed.
std::vector<const PriceRow*> rowsByIdentifier(const PriceTable& table)
{
    std::vector<const PriceRow*> rows;
    for (const PriceRow& row : table.rows())
        rows.push_back(&row);
    std::sort(rows.begin(), rows.end(), [](const PriceRow* a, const PriceRow* b) { return a->model < b->model; });
    return rows;
}

std::string stateName(PricesFile::State state)
{
    switch (state) {
    case PricesFile::State::used:
        return "used";
    case PricesFile::State::ignored:
        return "ignored";
    case PricesFile::State::none:
        // Leaves the switch for the return below it, which gives the function a result on every
        // path.
        break;
    }
    return "none";
}

// JSON

std::string jsonPrices(const ModelPricing& pricing)
{
    const auto prices = pricesOf(pricing);
    return "\"input\":" + formatRoundTrip(prices[0]) + ",\"output\":" + formatRoundTrip(prices[1]) +
           ",\"cacheWrite5m\":" + formatRoundTrip(prices[2]) + ",\"cacheWrite1h\":" + formatRoundTrip(prices[3]) +
           ",\"cacheRead\":" + formatRoundTrip(prices[4]);
}

// Returns members without the enclosing braces, so jsonReport can put "model" ahead of them for a
// listed row and use them alone for the default one.
std::string jsonRowBody(const PriceRow& row)
{
    std::string body = jsonPrices(row.pricing);
    // Absent fast prices are written as nulls and not dropped, so each row has the same keys;
    // upperTier is handled the same way.
    if (row.fast)
        body += ",\"fastInput\":" + formatRoundTrip(perMillion(row.fast->inputPerToken)) +
                ",\"fastOutput\":" + formatRoundTrip(perMillion(row.fast->outputPerToken));
    else
        body += ",\"fastInput\":null,\"fastOutput\":null";
    if (row.upperTier)
        body += ",\"upperTier\":{\"promptTokensAbove\":" + std::to_string(row.upperTier->promptTokensAbove) + "," +
                jsonPrices(row.upperTier->pricing) + "}";
    else
        body += ",\"upperTier\":null";
    return body + ",\"source\":" + (row.isBuiltIn ? "\"built-in\"" : "\"file\"");
}

std::string jsonReport(const PricesFile& file, const std::filesystem::path& path)
{
    std::string json = "{\"file\":{\"path\":" + quoteJSON(path.string()) +
                       ",\"state\":" + quoteJSON(stateName(file.state)) +
                       ",\"reason\":" + (file.state == PricesFile::State::ignored ? quoteJSON(file.reason) : "null") +
                       "},\"models\":[";
    // Empty before the first model and a comma afterwards, so the list neither starts nor ends
    // with one.
    const char* separator = "";
    for (const PriceRow* row : rowsByIdentifier(file.table)) {
        // The parentheses make the right side a std::string first; without them this would try to
        // add two character pointers.
        json += separator + ("{\"model\":" + quoteJSON(row->model) + "," + jsonRowBody(*row) + "}");
        separator = ",";
    }
    return json + "],\"default\":{" + jsonRowBody(file.table.defaultRow()) + "}}\n";
}

// Human text

// At least two decimals, as prices are usually written, and as many more as the price has.
std::string priceText(double price)
{
    // Takes the first length that reads back as the same number: 3 becomes "3.00", while 0.125
    // fails at two decimals and passes at three. Exact comparison works since perMillion's values
    // were themselves read from short decimal text. A price that needs more than eleven decimals
    // falls through to formatRoundTrip.
    for (int decimals = 2; decimals < 12; ++decimals) {
        std::string text = formatFixed(price, decimals);
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        if (value == price)
            return text;
    }
    return formatRoundTrip(price);
}

// Columns are counted in characters, not bytes: identifiers and the dash may be beyond ASCII.
std::size_t displayWidth(const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width, bool isRightAligned)
{
    // The min keeps the unsigned subtraction from wrapping round to a huge count when the text is
    // wider than the column.
    const std::string fill(width - std::min(width, displayWidth(text)), ' ');
    return isRightAligned ? fill + text : text + fill;
}

using Cells = std::vector<std::string>;

Cells rowCells(std::string label, const ModelPricing& pricing, const std::optional<FastPricing>& fast,
               std::string source)
{
    // Label, five prices, two fast prices and source make nine cells, one for each heading in
    // humanReport.
    Cells cells{std::move(label)};
    for (const double price : pricesOf(pricing))
        cells.push_back(priceText(price));
    cells.push_back(fast ? priceText(perMillion(fast->inputPerToken)) : "–");
    cells.push_back(fast ? priceText(perMillion(fast->outputPerToken)) : "–");
    cells.push_back(std::move(source));
    return cells;
}

// 100000 as "100,000".
std::string groupedDigits(std::int64_t count)
{
    std::string digits = std::to_string(count);
    // Works from the right, so inserted commas do not move the places still to come: 1234567 gets
    // one at 4, then one at 1, and stops at -2. The position is signed so that it can pass zero.
    // For a negative count the limit is 1, which prevents a comma straight after the minus sign.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > (digits.front() == '-' ? 1 : 0); at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

void addRow(std::vector<Cells>& table, std::string label, const PriceRow& row)
{
    table.push_back(rowCells(std::move(label), row.pricing, row.fast, row.isBuiltIn ? "built in" : "prices file"));
    // The tier gets a row of its own, indented under its model, with dashes for the fast prices
    // and no source, as it shares the one above.
    if (row.upperTier)
        table.push_back(rowCells("  prompts over " + groupedDigits(row.upperTier->promptTokensAbove) + " tokens",
                                 row.upperTier->pricing, std::nullopt, ""));
}

std::string stateLine(const PricesFile& file, const std::filesystem::path& path)
{
    switch (file.state) {
    case PricesFile::State::used:
        return "Prices file " + path.string() + ": used";
    case PricesFile::State::ignored:
        return "Prices file " + path.string() + ": ignored, " + file.reason + "; the built-in prices apply";
    case PricesFile::State::none:
        break;
    }
    return "Prices file " + path.string() + ": none; the built-in prices apply";
}

std::string humanReport(const PricesFile& file, const std::filesystem::path& path)
{
    std::vector<Cells> table{
        {"model", "input", "output", "5m write", "1h write", "read", "fast in", "fast out", "from"}};
    for (const PriceRow* row : rowsByIdentifier(file.table))
        addRow(table, row->model, *row);
    addRow(table, "any other model", file.table.defaultRow());

    // The header sets the number of columns, so no row may have more cells than it has.
    std::vector<std::size_t> widths(table.front().size(), 0);
    for (const Cells& cells : table) {
        for (std::size_t column = 0; column < cells.size(); ++column)
            widths[column] = std::max(widths[column], displayWidth(cells[column]));
    }
    std::string text = stateLine(file, path) + "\nUS dollars per million tokens:\n";
    for (const Cells& cells : table) {
        std::string line;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            // The label and the source, first and last, stay left-aligned; the cells between them
            // align right so that the numbers line up.
            const bool isPrice = column > 0 && column + 1 < cells.size();
            line += (column > 0 ? "  " : "") + padded(cells[column], widths[column], isPrice);
        }
        // Drops the padding of the last column, which for a tier row is all blanks. Were a whole
        // line blank, npos + 1 would wrap to 0 and erase it all.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

} // namespace

std::string formatPricesReport(const PricesFile& file, const std::filesystem::path& path, ReportFormat format)
{
    return format == ReportFormat::json ? jsonReport(file, path) : humanReport(file, path);
}

} // namespace gaugewell
