#pragma once

#include "platform/DesktopNotifier.h"

#include <QString>

#include <vector>

namespace gaugewell {

/// Keeps every post in order, for tests of the rules that post notifications.
class RecordingNotifier : public DesktopNotifier
{
public:
    struct Post
    {
        QString identifier;
        QString title;
        QString body;
        bool playsSound = false;
    };

    void post(const QString& identifier, const QString& title, const QString& body, bool playsSound) override
    {
        posts.push_back({identifier, title, body, playsSound});
    }

    std::vector<Post> posts;
};

} // namespace gaugewell
