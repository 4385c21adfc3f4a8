#pragma once

#include <QUrl>

namespace gaugewell {

/// Hands a web address to the desktop's default handler (the default browser for https).
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    /// Opens `url` without waiting for the browser; false when the desktop refused it. Main thread only.
    virtual bool open(const QUrl& url) = 0;

protected:
    UrlOpener() = default;
    UrlOpener(const UrlOpener&) = default;
    UrlOpener& operator=(const UrlOpener&) = default;
};

} // namespace gaugewell
