#pragma once

#include "core/JSONLParser.h"
#include "core/ModelPricing.h"
#include "core/UsageCalculator.h"

#include <optional>
#include <string>

namespace gaugewell {

/// Prices the lines of one log one after another, as UsageCalculator::pricedReply does, remembering the price row of
/// the last model and the key of the last ids: the lines of one reply follow each other and repeat both, so most
/// lines need neither looked up nor digested again.
class ReplyPricer
{
public:
    explicit ReplyPricer(const PriceTable& prices) : m_prices(prices) {}

    std::optional<PricedReply> price(const JSONLEntry& entry);

private:
    const PriceRow& rowFor(const std::optional<std::string>& model);
    ReplyKey keyFor(const std::string& messageId, const std::optional<std::string>& requestId);

    const PriceTable& m_prices;
    const PriceRow* m_row = nullptr; // of m_model
    std::optional<std::string> m_model;
    std::optional<ReplyKey> m_key; // of m_messageId and m_requestId
    std::string m_messageId;
    std::optional<std::string> m_requestId;
};

} // namespace gaugewell
