#pragma once

#include <QString>

#include <optional>

namespace gaugewell {

/// The desktop's start-at-login entry for this application.
class LoginItem
{
public:
    virtual ~LoginItem() = default;

    /// True when the desktop will start the application at the next login.
    virtual bool isEnabled() const = 0;
    /// Makes the application start at login. Returns the error description on failure, std::nullopt on success.
    [[nodiscard]] virtual std::optional<QString> registerItem() = 0;
    /// Stops the application from starting at login. Returns the error description on failure, std::nullopt on
    /// success (also when there was nothing to remove).
    [[nodiscard]] virtual std::optional<QString> unregisterItem() = 0;
};

} // namespace gaugewell
