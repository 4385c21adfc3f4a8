#include "engine/PricesFileSource.h"

#include "engine/FileWatcher.h"

#include <QStandardPaths>

namespace gaugewell {

std::filesystem::path PricesFileSource::defaultPath()
{
    // The folder QSettings keeps Gaugewell.conf in, by the same rule.
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(configHome.toStdString()) / "Gaugewell" / "prices.json";
}

std::string PricesFileSource::rejectionNote(const PricesFile& file, const std::filesystem::path& path)
{
    if (file.state != PricesFile::State::ignored)
        return {};
    return "Prices file " + path.string() + " ignored: " + file.reason;
}

PricesFileSource::PricesFileSource(std::filesystem::path path, std::chrono::milliseconds latency, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_watcher(std::make_unique<FileWatcher>(latency))
{
}

PricesFileSource::~PricesFileSource()
{
    stop();
}

void PricesFileSource::start()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    // Runs on the watcher's thread, which stop() joins before this object goes.
    m_watcher->setOnChange([this](const TreeChanges&) {
        QMetaObject::invokeMethod(this, &PricesFileSource::reload, Qt::QueuedConnection);
    });
    // Watching first, so that a change made while the file is read is not missed.
    m_watcher->start(m_path.parent_path());
    reload();
}

void PricesFileSource::stop()
{
    m_isRunning = false;
    m_watcher->stop();
}

void PricesFileSource::reload()
{
    if (!m_isRunning)
        return;
    PricesFile file = PricesFile::read(m_path);
    if (file == m_file)
        return;
    m_file = std::move(file);
    Q_EMIT changed();
}

} // namespace gaugewell
