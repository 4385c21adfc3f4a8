/*
 * Writes a usage breakdown by project, session or model, either as a JSON array or as a plain text
 * table. Both forms keep the order of the breakdown's own lists and pick the list by kind. For the
 * table, header and body rows are built apart as cells, then tableText() measures all of them
 * together and lays out the columns, so the header counts towards the widths too.
 */
#include "cli/BreakdownReport.h"

#include "core/TextFormat.h"

#include <algorithm>

namespace gaugewell {
namespace {

std::string dollars(double amount)
{
    return "$" + formatFixed(amount, 2);
}

std::string percent(double share)
{
    return std::to_string(truncatedPercent(share)) + "%";
}

// The text starts with a comma because it follows an entry's naming members; the caller writes the
// braces. Amounts go through formatRoundTrip here, not through the two decimals of the table.
std::string shares(double costUSD, std::size_t replyCount, double share)
{
    return ",\"costUSD\":" + formatRoundTrip(costUSD) + ",\"replyCount\":" + std::to_string(replyCount) +
           ",\"share\":" + formatRoundTrip(share);
}

// Without pace the member is left out altogether, rather than written as null or 0.
std::string paceMember(double pacePerHourUSD, bool withPace)
{
    return withPace ? ",\"pacePerHourUSD\":" + formatRoundTrip(pacePerHourUSD) : std::string();
}

// `format` must return one complete JSON value for an entry. An empty list gives "[]".
template <typename Entry, typename Format> std::string array(const std::vector<Entry>& entries, Format format)
{
    std::string text = "[";
    // The text is one character long, the bracket, until the first entry is in, so a comma goes
    // before the second entry and later ones.
    for (const Entry& entry : entries)
        text += (text.size() > 1 ? "," : "") + format(entry);
    return text + "]";
}

// Sessions are shown under the name of their project, as the project list shows it.
std::string projectName(const UsageBreakdown& breakdown, const std::string& project)
{
    const auto found = std::find_if(breakdown.byProject.begin(), breakdown.byProject.end(),
                                    [&](const ProjectUsage& entry) { return entry.project == project; });
    // A project that is not in the list is shown by its key, so a session row never lacks its
    // first cell.
    return found == breakdown.byProject.end() ? project : found->name;
}

// The cells after the names, in the order breakdownHeader() titles them: cost, share, pace. A
// change of order has to be made in both.
std::vector<std::string> figures(double costUSD, double share, double pacePerHourUSD, bool paceShown, bool isActive)
{
    std::vector<std::string> cells{dollars(costUSD), percent(share)};
    // An inactive window still gets a pace cell, holding a dash, so that the row stays as long as
    // the header.
    if (paceShown)
        cells.push_back(isActive ? dollars(pacePerHourUSD) + "/h" : "–");
    return cells;
}

std::vector<std::string> joined(std::vector<std::string> names, const std::vector<std::string>& cells)
{
    names.insert(names.end(), cells.begin(), cells.end());
    return names;
}

} // namespace

std::string_view breakdownMember(BreakdownKind kind)
{
    switch (kind) {
    case BreakdownKind::session:
        return "bySession";
    case BreakdownKind::model:
        return "byModel";
    case BreakdownKind::project:
        break;
    }
    return "byProject";
}

std::string breakdownJSON(const UsageBreakdown& breakdown, BreakdownKind kind, bool withPace)
{
    switch (kind) {
    case BreakdownKind::session:
        return array(breakdown.bySession, [withPace](const SessionUsage& entry) {
            return "{\"project\":" + quoteJSON(entry.project) + ",\"session\":" + quoteJSON(entry.session) +
                   shares(entry.costUSD, entry.replyCount, entry.share) + paceMember(entry.pacePerHourUSD, withPace) +
                   "}";
        });
    case BreakdownKind::model:
        return array(breakdown.byModel, [](const ModelUsage& entry) {
            // A reply group without a model is null in JSON, which keeps it apart from a model
            // with an empty name; the table writes "(no model)" instead.
            return "{\"model\":" + (entry.model ? quoteJSON(*entry.model) : std::string("null")) +
                   shares(entry.costUSD, entry.replyCount, entry.share) + "}";
        });
    case BreakdownKind::project:
        break;
    }
    return array(breakdown.byProject, [withPace](const ProjectUsage& entry) {
        return "{\"project\":" + quoteJSON(entry.project) + ",\"name\":" + quoteJSON(entry.name) +
               shares(entry.costUSD, entry.replyCount, entry.share) + paceMember(entry.pacePerHourUSD, withPace) + "}";
    });
}

TableRows breakdownHeader(BreakdownKind kind, bool paceShown)
{
    std::vector<std::string> header;
    switch (kind) {
    case BreakdownKind::project:
        header = {"Project"};
        break;
    case BreakdownKind::session:
        header = {"Project", "Session"};
        break;
    case BreakdownKind::model:
        header = {"Model"};
        break;
    }
    header.insert(header.end(), {"Cost", "Share"});
    if (paceShown)
        header.push_back("Pace");
    // The header is itself a table of one row, so body rows can be appended to it directly.
    return {header};
}

TableRows breakdownRows(const UsageBreakdown& breakdown, BreakdownKind kind, bool paceShown, bool isActive)
{
    TableRows rows;
    switch (kind) {
    case BreakdownKind::project:
        for (const ProjectUsage& entry : breakdown.byProject)
            rows.push_back(
                joined({entry.name}, figures(entry.costUSD, entry.share, entry.pacePerHourUSD, paceShown, isActive)));
        break;
    case BreakdownKind::session:
        for (const SessionUsage& entry : breakdown.bySession)
            rows.push_back(joined({projectName(breakdown, entry.project), entry.session},
                                  figures(entry.costUSD, entry.share, entry.pacePerHourUSD, paceShown, isActive)));
        break;
    case BreakdownKind::model:
        // Models have no pace here, so their rows end after the share whatever `paceShown` says;
        // the header matches when it is asked for without pace, as formatBreakdownTable() does.
        for (const ModelUsage& entry : breakdown.byModel)
            rows.push_back(
                joined({entry.model.value_or("(no model)")}, figures(entry.costUSD, entry.share, 0, false, false)));
        break;
    }
    return rows;
}

std::string tableText(const TableRows& rows)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length: the list of widths grows to the longest row and never
        // shrinks.
        widths.resize(std::max(widths.size(), row.size()), 0);
        // Widths are counted with characterCount() because size() would count the bytes of UTF-8
        // text, three for the pace dash alone.
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], characterCount(row[column]));
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        // The last cell of a row gets no padding. With "Project" as the widest cell of its column,
        // 7 characters, each cell there is padded to 9.
        for (std::size_t column = 0; column < row.size(); ++column)
            line += column + 1 < row.size() ? padded(row[column], widths[column] + 2) : row[column];
        // Drops the blanks left when the last cells are empty. In a line of nothing but spaces the
        // search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

std::string formatBreakdownTable(const UsageBreakdown& breakdown, BreakdownKind kind, bool isActive)
{
    const bool paceShown = kind != BreakdownKind::model;
    TableRows rows = breakdownRows(breakdown, kind, paceShown, isActive);
    // Tested before the header is added, so an empty breakdown gives no text instead of a lone
    // header.
    if (rows.empty())
        return {};
    TableRows table = breakdownHeader(kind, paceShown);
    table.insert(table.end(), rows.begin(), rows.end());
    return tableText(table);
}

} // namespace gaugewell
