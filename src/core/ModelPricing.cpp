/*
 * Prices token usage by model name, in dollars per token. A lookup tries the exact name in a hash
 * table, then a prefix match over the rows in order, and falls back to the Sonnet prices, so an
 * unknown name still gets a price. The cost step is separate: it takes whatever pricing the caller
 * passes and weighs the four token counters with it.
 */
#include "core/ModelPricing.h"

#include <array>
#include <string>
#include <unordered_map>

namespace gaugewell {
namespace {

// Per-million prices divided in double precision, as the published table is in dollars per million.
constexpr ModelPricing perMillion(double input, double output, double cacheWrite, double cacheRead)
{
    constexpr double million = 1'000'000.0;
    return {input / million, output / million, cacheWrite / million, cacheRead / million};
}

constexpr ModelPricing opus = perMillion(15.00, 75.00, 18.75, 1.50);
constexpr ModelPricing sonnet = perMillion(3.00, 15.00, 3.75, 0.30);
constexpr ModelPricing haiku = perMillion(0.80, 4.00, 1.00, 0.08);

struct PriceRow
{
    std::string_view model;
    ModelPricing pricing;
};

// The prefix scan visits rows in this order. Sonnet comes first so that a text that begins several
// families ("", "claude", "claude-") gets the default prices.
constexpr std::array<PriceRow, 6> priceRows{{
    {"claude-sonnet-4-6", sonnet},
    {"claude-sonnet-4-5", sonnet},
    {"claude-opus-4-7", opus},
    {"claude-opus-4-6", opus},
    {"claude-haiku-4-5", haiku},
    {"claude-haiku-4-5-20251001", haiku},
}};

const std::unordered_map<std::string_view, ModelPricing>& priceTable()
{
    // Built once, on the first call. The keys are views of the string literals in priceRows, so
    // they stay valid for the whole run.
    static const auto table = [] {
        std::unordered_map<std::string_view, ModelPricing> rows;
        for (const auto& row : priceRows)
            rows.emplace(row.model, row.pricing);
        return rows;
    }();
    return table;
}

} // namespace

const ModelPricing ModelPricing::defaultPricing = sonnet;

ModelPricing ModelPricing::forModel(const std::optional<std::string>& model)
{
    return model ? forModel(std::string_view{*model}) : defaultPricing;
}

ModelPricing ModelPricing::forModel(std::string_view model)
{
    const auto& table = priceTable();
    if (const auto exact = table.find(model); exact != table.end())
        return exact->second;
    for (const auto& row : priceRows) {
        // Matches both ways: "claude-opus-4-7-x" extends a row, "claude-opus" is cut short of one,
        // and both get Opus prices. "claude-3-opus" matches neither way and falls through to the
        // default.
        if (model.starts_with(row.model) || row.model.starts_with(model))
            return row.pricing;
    }
    return defaultPricing;
}

double ModelPricing::cost(const ModelPricing& pricing, const TokenUsage& usage)
{
    // An absent counter costs nothing. At Sonnet prices, 1000 input and 200 output tokens give
    // 0.003 + 0.003 = 0.006.
    const auto tokens = [](const std::optional<std::int64_t>& counter) {
        return static_cast<double>(counter.value_or(0));
    };
    return tokens(usage.inputTokens) * pricing.inputPerToken + tokens(usage.outputTokens) * pricing.outputPerToken +
           tokens(usage.cacheCreationInputTokens) * pricing.cacheWritePerToken +
           tokens(usage.cacheReadInputTokens) * pricing.cacheReadPerToken;
}

} // namespace gaugewell
