#pragma once

#include "platform/StatusItem.h"

#include <QIcon>
#include <QString>

#include <vector>

namespace gaugewell {

/// Keeps every drawing in order, for tests of the rules that draw the indicator.
class RecordingStatusItem : public StatusItem
{
public:
    struct Drawing
    {
        QIcon icon;
        QString title;
    };

    struct ToolTip
    {
        QString title;
        QString body;
    };

    void setAppearance(const QIcon& icon, const QString& title) override { drawings.push_back({icon, title}); }
    void setToolTip(const QString& title, const QString& body) override { toolTips.push_back({title, body}); }
    std::optional<QRect> geometry() const override { return std::nullopt; }
    bool isShownByHost() const override { return true; }

    std::vector<Drawing> drawings;
    std::vector<ToolTip> toolTips;
};

} // namespace gaugewell
