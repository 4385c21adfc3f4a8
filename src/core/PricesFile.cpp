/*
 * Turns the JSON text of a price list into a price table, or into the built-in table plus a reason
 * naming the offending line. Control runs from read(), which loads the bytes, to parse(), which
 * checks encoding and emptiness before a Reader walks the document once. The Reader's helpers
 * return either a result or a Fault, and the first Fault ends the walk, so a partly good file
 * contributes no rows. Faults carry byte offsets, and parse() turns them into line numbers only at
 * the end. simdjson's on-demand values are read forward once, which is why positions and raw
 * tokens are taken before the values themselves.
 */
#include "core/PricesFile.h"

#include "core/TextFormat.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <system_error>
#include <variant>
#include <vector>

namespace gaugewell {
namespace {

namespace ondemand = simdjson::ondemand;

// A problem with the text: where it is, and what it is.
struct Fault
{
    // Counted in bytes from the start of the text after any byte order mark is removed, the same
    // text lineAt() counts in.
    std::size_t offset;
    std::string what;
};

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// The four characters JSON allows between tokens; a text made of these alone counts as empty.
constexpr std::string_view whitespace = " \t\n\r";

// The members of a row, in the order of a PriceRow's prices.
constexpr std::array<std::string_view, 7> priceNames = {"input",     "output",    "cacheWrite5m", "cacheWrite1h",
                                                        "cacheRead", "fastInput", "fastOutput"};
// Must keep the order of priceNames: readRow() stores a price at the position of its name, and
// makeRow() fetches it by these constants.
enum PriceIndex { input, output, cacheWrite5m, cacheWrite1h, cacheRead, fastInput, fastOutput };

PricesFile ignored(std::string reason)
{
    return PricesFile{PricesFile::State::ignored, std::move(reason), PriceTable::builtIn()};
}

std::string lineAt(std::string_view text, std::size_t offset)
{
    const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text.size()));
    return "line " + std::to_string(1 + std::count(text.begin(), end, '\n'));
}

// A line feed is never part of a longer UTF-8 sequence, so checking line by line finds the line at fault.
std::optional<Fault> utf8Fault(std::string_view text)
{
    for (std::size_t start = 0; start < text.size();) {
        // Without a further line feed find() gives npos, which the clamp makes the end of the
        // text; start then moves past the size and the loop ends.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (!simdjson::validate_utf8(text.data() + start, end - start))
            return Fault{start, "not valid UTF-8"};
        start = end + 1;
    }
    return std::nullopt;
}

// simdjson finds unclosed strings, control characters and unbalanced brackets before reading any value, and
// says nowhere where they are: a scan of strings and brackets does.
std::optional<Fault> structureFault(std::string_view text)
{
    std::vector<std::pair<char, std::size_t>> open;
    // Doubles as the in-string flag: while it is set, brackets are plain text, and it remembers
    // the opening quote for the message about a missing one.
    std::optional<std::size_t> stringStart;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (stringStart) {
            // Skipping the escaped character keeps \" from closing the string. A backslash at the
            // very end leaves stringStart set, so the text is reported as unclosed.
            if (c == '\\')
                ++at;
            else if (c == '"')
                stringStart.reset();
            else if (static_cast<unsigned char>(c) < 0x20)
                return Fault{at, "a text holds a control character (write it as an escape)"};
            continue;
        }
        if (c == '"') {
            stringStart = at;
        } else if (c == '{' || c == '[') {
            open.emplace_back(c, at);
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back().first != (c == '}' ? '{' : '['))
                return Fault{at, std::string("not valid JSON (an unmatched \"") + c + "\")"};
            open.pop_back();
        }
    }
    // An unclosed string comes before unclosed brackets, because it swallows the closing brackets
    // after it and would make them look missing.
    if (stringStart)
        return Fault{*stringStart, "a text is not closed (a quote is missing)"};
    // The innermost bracket still open is the one reported: for {"a": [1 that is the "[", not the
    // "{".
    if (!open.empty())
        return Fault{open.back().second, open.back().first == '{' ? "not valid JSON (a \"{\" is never closed)"
                                                                  : "not valid JSON (a \"[\" is never closed)"};
    // Brackets and quotes may be balanced while the text is still not JSON, such as with a missing
    // comma; invalid() then falls back on simdjson's own position.
    return std::nullopt;
}

// JSON's number grammar: a number token simdjson cannot read is out of range when it follows it.
bool isNumberText(std::string_view token)
{
    // The raw token can carry the white space that follows the number. A token of white space
    // alone becomes empty, since npos + 1 is 0, and fails at the first digit.
    token = token.substr(0, token.find_last_not_of(whitespace) + 1);
    std::size_t at = 0;
    // Takes one character if it belongs to the set and otherwise leaves the position alone, so an
    // optional part is simply a call whose result is ignored.
    const auto accept = [&](std::string_view any) {
        const bool isThere = at < token.size() && any.find(token[at]) != std::string_view::npos;
        at += isThere ? 1 : 0;
        return isThere;
    };
    const auto digits = [&] {
        const std::size_t start = at;
        while (accept("0123456789")) {
        }
        return at > start;
    };
    accept("-");
    // A leading zero must stand alone: "012" takes the 0, stops at the 1 and fails the final check
    // that the whole token was used, while "1e999" passes.
    if (!accept("0") && !digits())
        return false;
    if (accept(".") && !digits())
        return false;
    if (accept("eE")) {
        accept("+-");
        if (!digits())
            return false;
    }
    return at == token.size();
}

struct FileRows
{
    std::vector<PriceRow> rows;
    std::optional<PriceRow> defaultRow;
};

PriceRow makeRow(std::string model, const std::array<std::optional<double>, 7>& prices)
{
    // Dereferencing relies on readRow() having refused a row without input or output.
    const double in = *prices[input];
    // Absent cache prices are derived from this row's input price: an input of 4 per million gives
    // 5, 8 and 0.4. A price written as 0 is present and stays 0.
    const auto pricing =
        ModelPricing::perMillion(in, *prices[output], prices[cacheWrite5m].value_or(in * 1.25),
                                 prices[cacheWrite1h].value_or(in * 2), prices[cacheRead].value_or(in * 0.1));
    std::optional<FastPricing> fast;
    // Testing fastInput is enough, since readRow() lets the two fast prices through only together.
    if (prices[fastInput])
        fast = FastPricing::perMillion(*prices[fastInput], *prices[fastOutput]);
    // A row from the file has no upper tier, and the final false marks it as not built in.
    return PriceRow{std::move(model), pricing, fast, std::nullopt, false};
}

// One walk over the document checks it and gathers the rows; simdjson checks what the walk reads.
class Reader
{
public:
    // simdjson may read a little beyond the end of its input, so it works on a padded copy. The
    // view stays for the scans, and an offset means the same place in both.
    explicit Reader(std::string_view text) : m_text(text), m_padded(text) {}

    std::variant<FileRows, Fault> read()
    {
        if (m_parser.iterate(m_padded).get(m_document))
            return invalid();
        ondemand::json_type type{};
        if (m_document.type().get(type))
            return invalid();
        if (type != ondemand::json_type::object)
            return Fault{m_text.find_first_not_of(whitespace), "the file is not a JSON object"};
        ondemand::object root;
        if (m_document.get_object().get(root))
            return invalid();
        FileRows file;
        for (auto member : root) {
            ondemand::field field;
            std::size_t keyAt = 0;
            std::string_view key;
            if (!readKey(std::move(member), field, keyAt, key))
                return invalid();
            std::optional<Fault> fault;
            if (key == "models")
                fault = readModels(field.value(), keyAt, file.rows);
            else if (key == "default")
                fault = readDefault(field.value(), keyAt, file.defaultRow);
            else
                fault = Fault{keyAt, "unknown member " + quoteJSON(key)};
            if (fault)
                return *fault;
        }
        // Nothing may follow the object.
        if (const char* rest = nullptr; m_document.current_location().get(rest) == simdjson::SUCCESS)
            return Fault{offsetOf(rest), "not valid JSON (text after the closing \"}\")"};
        // Both members are optional, so "{}" gets here with no rows and no default and still
        // counts as a used file.
        return file;
    }

private:
    // The pointer must come from simdjson and so lie in the padded copy; one into m_text would
    // give a meaningless offset.
    std::size_t offsetOf(const char* at) const { return static_cast<std::size_t>(at - m_padded.data()); }

    // Picks the most telling place for broken JSON: first the structure scan, then where simdjson
    // stopped, and failing both the end of the text.
    Fault invalid()
    {
        if (auto fault = structureFault(m_text))
            return *fault;
        if (const char* at = nullptr; m_document.current_location().get(at) == simdjson::SUCCESS)
            return Fault{offsetOf(at), "not valid JSON"};
        return Fault{m_text.size(), "not valid JSON"};
    }

    // The key's place is read before its text: unescaping consumes the key.
    bool readKey(simdjson::simdjson_result<ondemand::field> member, ondemand::field& field, std::size_t& keyAt,
                 std::string_view& key)
    {
        if (std::move(member).get(field))
            return false;
        // The raw key begins just after its opening quote, so one is taken off to point at the
        // quote.
        keyAt = offsetOf(field.key().raw()) - 1;
        return !field.unescaped_key().get(key);
    }

    std::optional<Fault> objectAt(ondemand::value& value, std::size_t keyAt, std::string_view key,
                                  ondemand::object& object)
    {
        // Looking at the type first separates a well-formed value of the wrong kind, reported by
        // its key, from text that is not JSON.
        ondemand::json_type type{};
        if (value.type().get(type))
            return invalid();
        if (type != ondemand::json_type::object)
            return Fault{keyAt, quoteJSON(key) + " is not an object"};
        if (value.get_object().get(object))
            return invalid();
        return std::nullopt;
    }

    std::optional<Fault> readModels(ondemand::value& value, std::size_t keyAt, std::vector<PriceRow>& rows)
    {
        ondemand::object models;
        if (auto fault = objectAt(value, keyAt, "models", models))
            return fault;
        // Of two "models" members the last one counts, as with every repeated member.
        rows.clear();
        for (auto member : models) {
            ondemand::field field;
            std::size_t rowAt = 0;
            std::string_view model;
            if (!readKey(std::move(member), field, rowAt, model))
                return invalid();
            auto row = readRow(field.value(), rowAt, model);
            if (auto* fault = std::get_if<Fault>(&row))
                return std::move(*fault);
            // Repeated identifiers are not merged here; the rows keep the order of the file.
            rows.push_back(std::get<PriceRow>(std::move(row)));
        }
        return std::nullopt;
    }

    std::optional<Fault> readDefault(ondemand::value& value, std::size_t keyAt, std::optional<PriceRow>& defaultRow)
    {
        // "default" serves both as the row's model and as the name shown when the value is not an
        // object.
        auto row = readRow(value, keyAt, "default");
        if (auto* fault = std::get_if<Fault>(&row))
            return std::move(*fault);
        defaultRow = std::get<PriceRow>(std::move(row));
        return std::nullopt;
    }

    std::variant<PriceRow, Fault> readRow(ondemand::value& value, std::size_t rowAt, std::string_view model)
    {
        ondemand::object object;
        if (auto fault = objectAt(value, rowAt, model, object))
            return *fault;
        // An empty slot means the member was absent, which the checks after the loop and the
        // derived prices in makeRow() depend on.
        std::array<std::optional<double>, 7> prices;
        for (auto member : object) {
            ondemand::field field;
            std::size_t keyAt = 0;
            std::string_view key;
            if (!readKey(std::move(member), field, keyAt, key))
                return invalid();
            const auto name = std::find(priceNames.begin(), priceNames.end(), key);
            if (name == priceNames.end())
                return Fault{keyAt, "unknown member " + quoteJSON(key)};
            auto price = readPrice(field.value(), keyAt, key);
            if (auto* fault = std::get_if<Fault>(&price))
                return std::move(*fault);
            // A repeated price overwrites the earlier one, yet the earlier one must still be
            // valid, because its fault would already have ended the row.
            prices[static_cast<std::size_t>(name - priceNames.begin())] = std::get<double>(price);
        }
        // A missing member has no place of its own, so the fault points at the key of the row.
        for (const PriceIndex required : {input, output}) {
            if (!prices[required])
                return Fault{rowAt, quoteJSON(priceNames[required]) + " is missing"};
        }
        // With fastInput alone, missing becomes fastOutput and the message names that one.
        if (prices[fastInput].has_value() != prices[fastOutput].has_value()) {
            const auto missing = prices[fastInput] ? fastOutput : fastInput;
            return Fault{rowAt, quoteJSON(priceNames[missing]) + " is missing (fast prices come as a pair)"};
        }
        return makeRow(std::string(model), prices);
    }

    std::variant<double, Fault> readPrice(ondemand::value& value, std::size_t keyAt, std::string_view key)
    {
        // What is no JSON value at all (NaN, Infinity) is not a number either.
        ondemand::json_type type{};
        if (value.type().get(type) || type != ondemand::json_type::number)
            return Fault{keyAt, quoteJSON(key) + " is not a number"};
        // Taken before get_double(), which moves past the number and leaves no token to examine.
        const std::string_view token = value.raw_json_token();
        double price = 0;
        if (const auto error = value.get_double().get(price)) {
            // simdjson gives the same error for a malformed number and one too large for a double;
            // the grammar check tells 1e999 from 01.
            if (error == simdjson::NUMBER_ERROR && isNumberText(token))
                return Fault{keyAt, quoteJSON(key) + " is not a finite number"};
            return Fault{keyAt, "not valid JSON (a malformed number)"};
        }
        if (!std::isfinite(price))
            return Fault{keyAt, quoteJSON(key) + " is not a finite number"};
        // Zero is accepted as a price.
        if (price < 0)
            return Fault{keyAt, quoteJSON(key) + " is negative"};
        return price;
    }

    std::string_view m_text;
    simdjson::padded_string m_padded;
    // The document refers to the parser's buffers and to the padded text, so all three live
    // together in the Reader.
    ondemand::parser m_parser;
    ondemand::document m_document;
};

} // namespace

PricesFile PricesFile::parse(std::string_view text)
{
    // Editors on other systems may begin the file with a byte order mark; JSON readers may skip it.
    if (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());
    // Runs before simdjson sees the text so that the fault can name a line.
    if (const auto fault = utf8Fault(text))
        return ignored(lineAt(text, fault->offset) + ": " + fault->what);
    if (text.find_first_not_of(whitespace) == std::string_view::npos)
        return ignored("the file is empty");
    // The Reader is gone after this statement; the result outlives it because rows and faults own
    // their strings.
    auto read = Reader(text).read();
    if (const auto* fault = std::get_if<Fault>(&read))
        return ignored(lineAt(text, fault->offset) + ": " + fault->what);
    auto& file = std::get<FileRows>(read);
    return PricesFile{State::used, {}, PriceTable::withOverrides(std::move(file.rows), std::move(file.defaultRow))};
}

PricesFile PricesFile::read(const std::filesystem::path& path)
{
    // The file closes on every return path, and the deleter is not called when fopen() gave null.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        // A missing file, or a path that runs through something not a directory, is no error: the
        // result has state none and the built-in table.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return ignored("the file cannot be read (" + std::generic_category().message(errno) + ")");
    }
    std::string text;
    std::array<char, 4096> buffer{};
    // A 5000-byte file arrives as 4096, then 904, then 0. Zero also comes back on a read error,
    // hence the ferror() check before the text is parsed.
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get()))
        text.append(buffer.data(), got);
    if (std::ferror(file.get()))
        return ignored("the file cannot be read (" + std::generic_category().message(errno) + ")");
    return parse(text);
}

} // namespace gaugewell
