#pragma once

#include "cli/CliOptions.h"
#include "engine/UsageEngine.h"

#include <QObject>
#include <QSocketNotifier>

#include <string>
#include <thread>

namespace gaugewell {

/// `gaugewell-cli watch`: one line at start, then a line whenever the published usage reads differently,
/// driven by the live engine. Ends the event loop on SIGINT, SIGTERM or a closed standard output.
class UsageWatch : public QObject
{
    Q_OBJECT

public:
    UsageWatch(ReportFormat format, double costCapUSD, QObject* parent = nullptr);
    ~UsageWatch() override;

    /// Call first thing in main, before any thread exists, so that every thread leaves these signals to the
    /// watch's signalfd.
    static void blockTerminationSignals();

    void start();

private:
    void printIfChanged();
    void notePricesFile();
    void watchSignals();
    void watchStandardOutput();

    UsageEngine m_engine;
    ReportFormat m_format;
    double m_costCapUSD;
    std::string m_lastLine;
    std::string m_lastPricesNote;
    int m_signalFd = -1;
    QSocketNotifier* m_signalNotifier = nullptr;
    int m_wakeFd = -1;
    std::thread m_outputWatcher;
};

} // namespace gaugewell
