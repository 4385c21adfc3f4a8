#pragma once

#include "platform/UrlOpener.h"

#include <QList>
#include <QUrl>

namespace gaugewell {

/// Keeps every address it is asked to open, for tests of the actions that open web pages.
class RecordingUrlOpener : public UrlOpener
{
public:
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }

    QList<QUrl> opened;
};

} // namespace gaugewell
