/*
 * Passes valid addresses to QDesktopServices and refuses invalid ones without asking the desktop.
 */
#include "platform/linux/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace gaugewell {

bool DesktopUrlOpener::open(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace gaugewell
