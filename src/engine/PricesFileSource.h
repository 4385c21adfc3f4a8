#pragma once

#include "core/PricesFile.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace gaugewell {

class FileWatcher;

/// The user's prices file, read on start and again whenever anything in its folder changes (the folder may not
/// exist yet). Main thread only.
class PricesFileSource : public QObject
{
    Q_OBJECT

public:
    /// `prices.json` in Gaugewell's settings folder: `$XDG_CONFIG_HOME/Gaugewell`, else `~/.config/Gaugewell`.
    static std::filesystem::path defaultPath();
    /// "Prices file <path> ignored: <reason>", for standard error; empty unless `file` is ignored.
    static std::string rejectionNote(const PricesFile& file, const std::filesystem::path& path);

    /// `latency`: how long the watcher gathers a folder's changes before the file is read again.
    PricesFileSource(std::filesystem::path path, std::chrono::milliseconds latency, QObject* parent = nullptr);
    ~PricesFileSource() override;

    const std::filesystem::path& path() const { return m_path; }
    /// As last read; none before start.
    const PricesFile& file() const { return m_file; }

    /// Starts watching, then reads the file. A second start while watching does nothing.
    void start();
    void stop();

Q_SIGNALS:
    /// The file reads differently from before: other prices, or another state or reason.
    void changed();

private:
    void reload();

    std::filesystem::path m_path;
    PricesFile m_file;
    std::unique_ptr<FileWatcher> m_watcher;
    bool m_isRunning = false;
};

} // namespace gaugewell
