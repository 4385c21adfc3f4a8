#pragma once

#include "platform/UrlOpener.h"

namespace gaugewell {

/// Opens addresses through QDesktopServices (xdg-open or the desktop portal, as Qt's platform theme chooses).
class DesktopUrlOpener : public UrlOpener
{
public:
    bool open(const QUrl& url) override;
};

} // namespace gaugewell
