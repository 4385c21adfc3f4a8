/*
 * Prices parsed log entries: price() turns away what is not a reply, then fills the result through
 * rowFor and keyFor, which remember their last lookup and so change the object's state.
 */
#include "core/ReplyPricer.h"

#include "core/DistinctReplies.h"

namespace gaugewell {

std::optional<PricedReply> ReplyPricer::price(const JSONLEntry& entry)
{
    // The dereferences of message, timestamp and usage below rely on this check.
    if (!JSONLParser::isReply(entry))
        return std::nullopt;
    const MessagePayload& message = *entry.message;
    PricedReply reply;
    reply.timestamp = *entry.timestamp;
    reply.costUSD = rowFor(message.model).cost(*message.usage);
    reply.outputTokens = message.usage->outputTokens.value_or(0);
    reply.isFromModel = message.model != syntheticModel;
    if (message.id)
        reply.key = keyFor(*message.id, entry.requestId);
    return reply;
}

const PriceRow& ReplyPricer::rowFor(const std::optional<std::string>& model)
{
    // The null check covers a first entry without a model, which equals the initial m_model.
    if (!m_row || model != m_model) {
        m_row = &m_prices.forModel(model);
        m_model = model;
    }
    return *m_row;
}

ReplyKey ReplyPricer::keyFor(const std::string& messageId, const std::optional<std::string>& requestId)
{
    if (!m_key || messageId != m_messageId || requestId != m_requestId) {
        m_key = replyKey(messageId, requestId ? std::optional<std::string_view>(*requestId) : std::nullopt);
        m_messageId = messageId;
        m_requestId = requestId;
    }
    return *m_key;
}

} // namespace gaugewell
