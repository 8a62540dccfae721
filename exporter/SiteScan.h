#pragma once

#include "client/ClockJobs.h"
#include "exporter/ExporterOptions.h"
#include "exporter/MetricsPage.h"
#include "exporter/StatusRead.h"
#include "platform/core/CoreServices.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ExporterLog;
class Scanner;

// The site scan behind /metrics: a discovery round every interval (the broadcast, the ranges
// and the interfaces of the options), then the status of every clock found, `parallel` at
// once. Only a complete round replaces what is served, so that a scrape never waits on the
// clocks. A clock seen before and missing now stays, as qvclock_up 0, until it has been
// missing for the forget time.
class SiteScan final {
public:
    SiteScan(CoreServices services, ExporterLog& log, const ExporterOptions& options);
    ~SiteScan();
    SiteScan(const SiteScan&) = delete;
    SiteScan& operator=(const SiteScan&) = delete;

    // The first round starts now, the next ones every interval after the start of the last.
    void Start();

    // A round has completed.
    bool Ready() const { return round_.lastSuccessSeconds > 0; }
    // The page of the last complete round: its figures and its clocks.
    const std::string& Page() const { return page_; }
    const RoundFigures& Round() const { return round_; }
    // The clocks of the last complete round, those missing included.
    const std::vector<ClockSample>& Clocks() const { return clocks_; }

private:
    void BeginRound();
    void TickDiscovery();
    void ReadStatus();
    void EndRound();

    CoreServices services_;
    ExporterLog& log_;
    ExporterOptions options_;
    ReportFunctions reports_;
    QTimer interval_;
    QTimer discoveryTicker_;
    QElapsedTimer roundClock_;
    std::unique_ptr<JobReports> scanReports_;
    std::unique_ptr<Scanner> scanner_;
    bool discoveryOver_ = false;
    std::vector<DeviceRecord> found_;
    std::unique_ptr<JobRunner> runner_;
    std::vector<std::unique_ptr<JobReports>> jobReports_;
    bool running_ = false;

    struct Seen {
        ClockSample sample;
        int64_t lastSeen = 0;  // Unix seconds
        uint64_t round = 0;    // the round that last found it
    };
    uint64_t rounds_ = 0;
    std::map<std::string, Seen> seen_;  // by MAC address (and IP address)
    std::vector<ClockSample> clocks_;
    RoundFigures round_;
    std::string page_;
};
