#pragma once

#include "core/LogReading.h"
#include "core/Time.h"
#include "core/UsageCalculator.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gaugewell {

struct UsageHistory;

/// One project folder's part of a span's replies.
struct ProjectUsage
{
    std::string project;        ///< the folder's name under the logs folder
    std::string name;           ///< the last part of the cwd of its most recent reply, else the folder's name
    double costUSD = 0;         ///< its replies' cost, summed in reading order
    std::size_t replyCount = 0; ///< its replies, each once
    double share = 0;           ///< costUSD ÷ the span's cost; 0 when that is 0
    double pacePerHourUSD = 0;  ///< the window only: its part of the forecast's pace; 0 while the window is idle

    bool operator==(const ProjectUsage&) const = default;
};

/// One log file's part of a span's replies.
struct SessionUsage
{
    std::string project;
    std::string session; ///< the file's name without ".jsonl"
    double costUSD = 0;
    std::size_t replyCount = 0;
    double share = 0;
    double pacePerHourUSD = 0;

    bool operator==(const SessionUsage&) const = default;
};

/// One model's part of a span's replies, by the model text of the lines that stand for them.
struct ModelUsage
{
    std::optional<std::string> model; ///< nullopt for lines without one
    double costUSD = 0;
    std::size_t replyCount = 0;
    double share = 0;

    bool operator==(const ModelUsage&) const = default;
};

/// The project a glance at the card names: the one spending most now, else the one that spent most.
struct LeadingProject
{
    std::string name;
    std::optional<double> pacePerHourUSD; ///< set when chosen by pace
    double share = 0;

    bool operator==(const LeadingProject&) const = default;

    /// "Most now: gaugewell · $2.40/h" or "Most: gaugewell · 62 %".
    std::string text() const;
    /// The same for a screen reader: "Spending most now: gaugewell, $2.40 an hour".
    std::string spokenText() const;
};

/// A span's replies (each once) grouped by project folder, by log file and by model. Every list runs by cost,
/// greatest first; equal costs by project, then session, then model in code-point order, no model last.
struct UsageBreakdown
{
    double costUSD = 0; ///< the span's, summed in reading order
    std::vector<ProjectUsage> byProject;
    std::vector<SessionUsage> bySession;
    std::vector<ModelUsage> byModel;

    bool operator==(const UsageBreakdown&) const = default;

    /// Groups `replies`, already told apart (distinctReplies' representatives, in reading order), which refer
    /// to the files and texts of `reading` by place; its lines are not looked at.
    static UsageBreakdown ofReplies(const LogReading& reading, std::span<const PricedReply> replies);

    /// The window ending at `now` of the lines of `reading`, each reply once as UsageCalculator counts it,
    /// with each project's and session's part of the forecast's pace.
    static UsageBreakdown ofWindow(const LogReading& reading, TimePoint now);

    /// With replies of two or more projects: the one with the greatest pace while any has one, else the first
    /// by cost; nullopt otherwise.
    std::optional<LeadingProject> leadingProject() const;
};

/// A history's days broken down one by one and all together.
struct HistoryBreakdown
{
    std::vector<UsageBreakdown> days; ///< one per day of the history: the replies stamped that day
    UsageBreakdown allDays;           ///< the replies stamped from the first day's start to the history's `now`

    bool operator==(const HistoryBreakdown&) const = default;

    /// From the lines of the reading `history` was computed from, each reply once over the history's span as
    /// UsageHistory::compute counts it.
    static HistoryBreakdown compute(const LogReading& reading, const UsageHistory& history);
};

} // namespace gaugewell
