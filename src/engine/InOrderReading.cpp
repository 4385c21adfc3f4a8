#include "engine/InOrderReading.h"

#include "core/LargeArrays.h"

#include <algorithm>
#include <utility>

namespace gaugewell {

InOrderReading::InOrderReading(const LogListing& listing, TimePoint from)
    : m_listing(listing), m_waiting(listing.files().size()), m_from(from)
{
    m_reading.files = listing.sessionFiles();
    for (std::size_t place = 0; place < m_waiting.size(); ++place)
        m_totalSize += listedSize(place);
    // A reading grown from nothing would pass through small blocks, each faulted in a page at a time; a huge page of
    // its own from the start takes a single fault where huge pages are given.
    m_reading.lines.reserve(hugePageBytes / sizeof(PricedReply));
}

void InOrderReading::add(std::size_t place, FileLines& lines)
{
    const std::lock_guard lock(m_mutex);
    if (place != m_next) {
        m_waiting[place] = std::move(lines);
        lines.clear();
        return;
    }
    appendToReading(place, lines);
    lines.clear();
    // The files read ahead that were waiting for this one.
    for (++m_next; m_next < m_waiting.size() && m_waiting[m_next]; ++m_next) {
        appendToReading(m_next, *m_waiting[m_next]);
        m_waiting[m_next].reset();
    }
}

void InOrderReading::appendToReading(std::size_t place, const FileLines& lines)
{
    makeRoom(place, lines.lines.size());
    lines.appendTo(m_reading, static_cast<std::uint32_t>(place), m_places, m_from);
}

void InOrderReading::makeRoom(std::size_t place, std::size_t count)
{
    m_sizeIn += listedSize(place);
    const std::size_t needed = m_reading.lines.size() + count;
    const std::size_t capacity = m_reading.lines.capacity();
    if (needed <= capacity)
        return;
    // Grown by doubling, a reading writes its lines about three times over, each time into fresh memory. Room for as
    // many lines as the files in so far suggest the whole listing holds, within twice to eight times what it had,
    // takes one or two steps.
    const double linesPerByte = static_cast<double>(needed) / static_cast<double>(std::max<std::uint64_t>(m_sizeIn, 1));
    const double expected = linesPerByte * static_cast<double>(m_totalSize) * 1.1;
    const double bounded =
        std::clamp(expected, 2.0 * static_cast<double>(capacity), 8.0 * static_cast<double>(capacity));
    m_reading.lines.reserve(std::max(needed, static_cast<std::size_t>(bounded)));
}

std::uint64_t InOrderReading::listedSize(std::size_t place) const
{
    const auto& look = m_listing.files()[place].look;
    return look ? look->size : 0;
}

} // namespace gaugewell
