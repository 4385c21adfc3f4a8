#pragma once

#include "core/JSONLParser.h"

#include <optional>
#include <string_view>

namespace gaugewell {

/// Prices in US dollars per token.
struct ModelPricing
{
    double inputPerToken = 0;
    double outputPerToken = 0;
    double cacheWritePerToken = 0;
    double cacheReadPerToken = 0;

    bool operator==(const ModelPricing&) const = default;

    /// The Sonnet prices, used when the model is absent or matches no row of the table.
    static const ModelPricing defaultPricing;

    /// The prices of `model`: an exact row, else the first row that the model begins or that begins the
    /// model, else defaultPricing.
    static ModelPricing forModel(const std::optional<std::string>& model);
    static ModelPricing forModel(std::string_view model);

    /// The cost in US dollars of one message's counters; absent counters count as 0.
    static double cost(const ModelPricing& pricing, const TokenUsage& usage);
};

} // namespace gaugewell
