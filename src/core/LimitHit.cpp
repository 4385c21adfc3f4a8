/*
 * Gives each limit kind its fixed name, with "other" also for a value outside the enumeration.
 */
#include "core/LimitHit.h"

namespace gaugewell {

std::string_view limitKindName(LimitKind kind)
{
    switch (kind) {
    case LimitKind::fiveHour:
        return "fiveHour";
    case LimitKind::weekly:
        return "weekly";
    case LimitKind::other:
        break;
    }
    return "other";
}

} // namespace gaugewell
