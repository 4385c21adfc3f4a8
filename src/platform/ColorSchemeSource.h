#pragma once

#include <QObject>

namespace gaugewell {

/// The desktop's light or dark preference, followed while the program runs. Main thread only.
class ColorSchemeSource : public QObject
{
    Q_OBJECT

public:
    enum class ColorScheme { noPreference, dark, light };
    Q_ENUM(ColorScheme)

    ~ColorSchemeSource() override = default;

    /// The preference as last heard; noPreference until the desktop answers, or when it states none.
    virtual ColorScheme colorScheme() const = 0;

Q_SIGNALS:
    /// The preference changed, at start once the desktop answered or later when the user changed it.
    void colorSchemeChanged(gaugewell::ColorSchemeSource::ColorScheme colorScheme);

protected:
    explicit ColorSchemeSource(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace gaugewell
