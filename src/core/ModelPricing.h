#pragma once

#include "core/JSONLParser.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gaugewell {

/// Prices in US dollars per token.
struct ModelPricing
{
    double inputPerToken = 0;
    double outputPerToken = 0;
    double cacheWrite5mPerToken = 0;
    double cacheWrite1hPerToken = 0;
    double cacheReadPerToken = 0;

    bool operator==(const ModelPricing&) const = default;

    /// Per-million prices, each divided by 1,000,000 in double precision.
    static ModelPricing perMillion(double input, double output, double cacheWrite5m, double cacheWrite1h,
                                   double cacheRead);
    /// Input and output alone, the others by the published multipliers: 1.25 ×, 2 × and 0.1 × input.
    static ModelPricing perMillion(double input, double output);
};

/// The input and output prices of fast mode, per token; writes and reads scale with the input's ratio.
struct FastPricing
{
    double inputPerToken = 0;
    double outputPerToken = 0;

    bool operator==(const FastPricing&) const = default;

    /// Per-million prices, each divided by 1,000,000 in double precision.
    static FastPricing perMillion(double input, double output);
};

/// Prices that apply to a whole reply once its prompt (input, cache writes and reads) passes a threshold.
struct UpperTier
{
    std::int64_t promptTokensAbove = 0;
    ModelPricing pricing;

    bool operator==(const UpperTier&) const = default;
};

/// One row of the price table.
struct PriceRow
{
    std::string model;
    ModelPricing pricing;
    std::optional<FastPricing> fast{};
    std::optional<UpperTier> upperTier{};
    bool isBuiltIn = true;

    bool operator==(const PriceRow&) const = default;

    /// The cost in US dollars of one reply's counters; absent counters count as 0.
    double cost(const TokenUsage& usage) const;
};

/// The rows a reply is priced by, and the prices for a model no row matches. Immutable once made, so one
/// table may serve every thread.
class PriceTable
{
public:
    /// The published prices built in.
    static const PriceTable& builtIn();

    /// `rows` over the built-in ones: a row replaces the built-in row of its identifier or adds one; a
    /// default, when given, replaces the built-in default.
    static PriceTable withOverrides(std::vector<PriceRow> rows, std::optional<PriceRow> defaultRow);

    /// The row of `model`: an exact one, else the first row, longer identifiers first, that the model begins
    /// or that begins the model, else the default.
    const PriceRow& forModel(const std::optional<std::string>& model) const;
    const PriceRow& forModel(std::string_view model) const;
    const PriceRow& forModel(const char* model) const { return forModel(std::string_view(model)); }

    /// Every row, in lookup order.
    const std::vector<PriceRow>& rows() const { return m_rows; }
    const PriceRow& defaultRow() const { return m_default; }

    bool operator==(const PriceTable&) const = default;

private:
    PriceTable(std::vector<PriceRow> rows, PriceRow defaultRow);

    std::vector<PriceRow> m_rows; // longest identifier first, then by identifier
    struct TextHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> m_exact;
    PriceRow m_default;
};

} // namespace gaugewell
