#include "engine/InOrderReading.h"

#include "core/LargeArrays.h"

#include <utility>

namespace gaugewell {

InOrderReading::InOrderReading(const LogListing& listing, TimePoint from)
    : m_waiting(listing.files().size()), m_from(from)
{
    m_reading.files = listing.sessionFiles();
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
    lines.appendTo(m_reading, static_cast<std::uint32_t>(place), m_places, m_from);
}

} // namespace gaugewell
