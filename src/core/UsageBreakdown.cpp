/*
 * Adds up priced replies into cost, count, share and hourly pace per project folder, log file and
 * model. UsageBreakdown::ofReplies and ofWindow both end in grouped, which runs once over the
 * replies, feeds a Tally per group through three Groups tables, and builds the sorted lists once
 * the total is known. ofWindow and HistoryBreakdown::compute first reduce a reading's lines with
 * distinctReplies, while ofReplies expects that done already. leadingProject relies on byProject
 * being sorted by cost.
 */
#include "core/UsageBreakdown.h"

#include "core/DistinctReplies.h"
#include "core/TextFormat.h"
#include "core/UsageForecast.h"
#include "core/UsageHistory.h"

#include <algorithm>
#include <map>

namespace gaugewell {
namespace {

// What one group adds up as the replies come in reading order.
struct Tally
{
    double costUSD = 0;
    std::size_t replyCount = 0;
    double recentCostUSD = 0; // stamped since the pace's start
    // Starts at the lowest time so that the first reply, whatever its stamp, sets latestCwd.
    TimePoint latestAt = TimePoint::min();
    std::uint32_t latestCwd = 0;

    void add(const PricedReply& reply, std::optional<TimePoint> paceFrom)
    {
        costUSD += reply.costUSD;
        ++replyCount;
        if (paceFrom && reply.timestamp >= *paceFrom)
            recentCostUSD += reply.costUSD;
        // Equal times: the later in reading order is the more recent.
        if (reply.timestamp >= latestAt) {
            latestAt = reply.timestamp;
            latestCwd = reply.cwd;
        }
    }
};

// The last part of a working folder, of either kind of path; nullopt when that part is empty.
std::optional<std::string> lastPathPart(std::optional<std::string_view> cwd)
{
    if (!cwd)
        return std::nullopt;
    // Gives "app" for both "/home/me/app" and "C:\work\app"; "/home/me/" leaves an empty part and
    // so nullopt, and a text without a separator is taken whole.
    const std::size_t separator = cwd->find_last_of("/\\");
    const std::string_view part = separator == std::string_view::npos ? *cwd : cwd->substr(separator + 1);
    if (part.empty())
        return std::nullopt;
    return std::string(part);
}

double shareOf(double costUSD, double totalUSD)
{
    // Avoids 0 ÷ 0, whose NaN would make a breakdown compare unequal even to its own copy.
    return totalUSD == 0 ? 0.0 : costUSD / totalUSD;
}

// The pace's cost over its span, per hour, as the forecast computes its own.
double pacePerHour(const Tally& tally, std::optional<TimePoint::duration> paceSpan)
{
    if (!paceSpan)
        return 0;
    // $0.50 over a span of 900 s gives 0.5 ÷ 900 × 3600 = $2.00 an hour.
    return tally.recentCostUSD / std::chrono::duration<double>(*paceSpan).count() * 3600;
}

// Tallies by key, each reached through a place (a file's or a text's) whose key is looked up once.
template <typename Key> class Groups
{
public:
    explicit Groups(std::size_t placeCount) : m_groupOfPlace(placeCount, unplaced) {}

    // Returns a reference into m_tallies, which a later call that adds a group can invalidate, so
    // use it before calling again. `place` must be below the constructor's placeCount, as it is
    // not checked here. `keyOf` runs only at a place's first use.
    template <typename KeyOf> Tally& at(std::uint32_t place, KeyOf keyOf)
    {
        std::size_t& group = m_groupOfPlace[place];
        if (group == unplaced) {
            // A key already met through another place, such as a second log file of the same
            // project, keeps its group; a new one takes the index its tally is about to get.
            const auto [found, isNew] = m_groupOfKey.try_emplace(keyOf(place), m_tallies.size());
            if (isNew)
                m_tallies.emplace_back(found->first, Tally{});
            group = found->second;
        }
        return m_tallies[group].second;
    }

    const std::vector<std::pair<Key, Tally>>& tallies() const { return m_tallies; }

private:
    static constexpr std::size_t unplaced = static_cast<std::size_t>(-1);
    std::vector<std::size_t> m_groupOfPlace;
    std::map<Key, std::size_t> m_groupOfKey;
    std::vector<std::pair<Key, Tally>> m_tallies;
};

UsageBreakdown grouped(const LogReading& reading, std::span<const PricedReply> replies,
                       std::optional<TimePoint> paceFrom, std::optional<TimePoint::duration> paceSpan)
{
    const auto itself = [](std::uint32_t place) { return place; };
    Groups<std::string> projects(reading.files.size());
    Groups<std::uint32_t> sessions(reading.files.size());
    // At least one place, since replies without a usable model text go to place 0 even when the
    // reading has no texts.
    Groups<std::uint32_t> models(std::max<std::size_t>(reading.texts.size(), 1));
    UsageBreakdown breakdown;
    for (const PricedReply& reply : replies) {
        // Counted before the check on the file, so a reply whose file is out of range still raises
        // the total, and the groups' shares can then add up to less than 1.
        breakdown.costUSD += reply.costUSD;
        if (reply.file >= reading.files.size())
            continue;
        projects.at(reply.file, [&](std::uint32_t file) { return reading.files[file].project; }).add(reply, paceFrom);
        sessions.at(reply.file, itself).add(reply, paceFrom);
        // A place outside the texts reads as no text, as LogReading::textAt reads it.
        models.at(reply.model < reading.texts.size() ? reply.model : 0, itself).add(reply, paceFrom);
    }
    const double total = breakdown.costUSD;
    for (const auto& [project, tally] : projects.tallies()) {
        breakdown.byProject.push_back(ProjectUsage{
            .project = project,
            .name = lastPathPart(reading.textAt(tally.latestCwd)).value_or(project),
            .costUSD = tally.costUSD,
            .replyCount = tally.replyCount,
            .share = shareOf(tally.costUSD, total),
            .pacePerHourUSD = pacePerHour(tally, paceSpan),
        });
    }
    for (const auto& [file, tally] : sessions.tallies()) {
        breakdown.bySession.push_back(SessionUsage{
            .project = reading.files[file].project,
            .session = reading.files[file].session,
            .costUSD = tally.costUSD,
            .replyCount = tally.replyCount,
            .share = shareOf(tally.costUSD, total),
            .pacePerHourUSD = pacePerHour(tally, paceSpan),
        });
    }
    for (const auto& [model, tally] : models.tallies()) {
        const auto text = reading.textAt(model);
        breakdown.byModel.push_back(ModelUsage{
            .model = text ? std::optional<std::string>(*text) : std::nullopt,
            .costUSD = tally.costUSD,
            .replyCount = tally.replyCount,
            .share = shareOf(tally.costUSD, total),
        });
    }

    std::sort(breakdown.byProject.begin(), breakdown.byProject.end(), [](const auto& a, const auto& b) {
        // std::sort does not keep equal elements in their order, so ties need a rule of their own;
        // project keys are unique in this list.
        return a.costUSD != b.costUSD ? a.costUSD > b.costUSD : a.project < b.project;
    });
    std::sort(breakdown.bySession.begin(), breakdown.bySession.end(), [](const auto& a, const auto& b) {
        if (a.costUSD != b.costUSD)
            return a.costUSD > b.costUSD;
        return a.project != b.project ? a.project < b.project : a.session < b.session;
    });
    // std::string's order is the bytes' unsigned order, which is UTF-8's code-point order.
    std::sort(breakdown.byModel.begin(), breakdown.byModel.end(), [](const auto& a, const auto& b) {
        if (a.costUSD != b.costUSD)
            return a.costUSD > b.costUSD;
        // Two entries without a model give false both ways, as std::sort requires of equal
        // elements.
        if (!a.model || !b.model)
            return a.model.has_value() && !b.model.has_value();
        return *a.model < *b.model;
    });
    return breakdown;
}

// The replies stamped from `from` to `to`, both included, in their order.
PricedReplies repliesStamped(std::span<const PricedReply> replies, TimePoint from, TimePoint to)
{
    PricedReplies stamped;
    std::copy_if(replies.begin(), replies.end(), std::back_inserter(stamped),
                 [&](const PricedReply& reply) { return reply.timestamp >= from && reply.timestamp <= to; });
    return stamped;
}

} // namespace

std::string LeadingProject::text() const
{
    if (pacePerHourUSD)
        return "Most now: " + name + " · $" + formatFixed(*pacePerHourUSD, 2) + "/h";
    return "Most: " + name + " · " + std::to_string(truncatedPercent(share)) + " %";
}

std::string LeadingProject::spokenText() const
{
    if (pacePerHourUSD)
        return "Spending most now: " + name + ", $" + formatFixed(*pacePerHourUSD, 2) + " an hour";
    return "Spent most: " + name + ", " + std::to_string(truncatedPercent(share)) + " % of the window";
}

UsageBreakdown UsageBreakdown::ofReplies(const LogReading& reading, std::span<const PricedReply> replies)
{
    return grouped(reading, replies, std::nullopt, std::nullopt);
}

UsageBreakdown UsageBreakdown::ofWindow(const LogReading& reading, TimePoint now)
{
    const PricedReplies replies = distinctReplies(reading.lines, now - windowLength, now);
    // An idle window gets no pace at all: every pacePerHourUSD is 0 and leadingProject falls back
    // to cost. A reply exactly 300 s old still counts as recent.
    const bool isActive = std::any_of(replies.begin(), replies.end(), [now](const PricedReply& reply) {
        return reply.timestamp >= now - recentActivityInterval;
    });
    if (!isActive)
        return grouped(reading, replies, std::nullopt, std::nullopt);
    return grouped(reading, replies, now - paceInterval, paceSpan(replies, now));
}

std::optional<LeadingProject> UsageBreakdown::leadingProject() const
{
    // Naming a leader takes at least two projects; the check also keeps max_element and front()
    // below off an empty list.
    if (byProject.size() < 2)
        return std::nullopt;
    // The list runs by cost, so among equal paces the first is also the one that spent most.
    const auto fastest = std::max_element(byProject.begin(), byProject.end(), [](const auto& a, const auto& b) {
        return a.pacePerHourUSD < b.pacePerHourUSD;
    });
    // When no pace is above 0 the choice goes by cost, and the null pace tells text and spokenText
    // which wording to use.
    if (fastest->pacePerHourUSD > 0)
        return LeadingProject{fastest->name, fastest->pacePerHourUSD, fastest->share};
    return LeadingProject{byProject.front().name, std::nullopt, byProject.front().share};
}

HistoryBreakdown HistoryBreakdown::compute(const LogReading& reading, const UsageHistory& history)
{
    HistoryBreakdown breakdown;
    if (history.days.empty())
        return breakdown;
    // The history's own moment, not the clock, so that the breakdown covers the same span as the
    // history it belongs to.
    const TimePoint now = history.madeAt;
    const auto dayCount = static_cast<int>(history.days.size());
    // Lines are reduced to replies once for the whole span, before the split by day; doing it per
    // day could count a reply twice when its lines fall on both sides of midnight.
    const PricedReplies replies = distinctReplies(reading.lines, UsageHistory::readStart(now, dayCount), now);
    // `day` must stay a reference: isToday compares addresses, which a copy would not match.
    for (const DayUsage& day : history.days) {
        // Today runs to now included; every other day ends where the next begins.
        const bool isToday = &day == &history.days.back();
        // One tick is a microsecond, so a day ending at 00:00:00 takes replies up to
        // 23:59:59.999999, and repliesStamped, which includes both ends, leaves a reply at
        // midnight to the next day alone.
        const TimePoint last = isToday ? now : day.end - TimePoint::duration{1};
        breakdown.days.push_back(UsageBreakdown::ofReplies(reading, repliesStamped(replies, day.start, last)));
    }
    breakdown.allDays = UsageBreakdown::ofReplies(reading, repliesStamped(replies, history.days.front().start, now));
    return breakdown;
}

} // namespace gaugewell
