#pragma once

#include "client/ClockJobs.h"
#include "exporter/StatusRead.h"
#include "platform/core/CoreServices.h"
#include "protocol/DeviceRecord.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <list>
#include <memory>
#include <string>

class ExporterLog;
class Scanner;

// /probe's work: one clock read when Prometheus asks. A probe asks the address alone for its
// discovery Response (its MAC address, serial number, name, firmware and command port) and,
// at the same time, reads its status at the usual command port; a clock whose Response names
// another port is read again there. Each step follows the event that ends the last one, and
// all within the probe's time: what it has when the time is up is its page,
// qvclock_probe_success 0 when the status was not read. At most `parallel` probes talk to
// their clocks at once; the others wait their turn (and their time runs).
class Prober final {
public:
    Prober(CoreServices services, ExporterLog& log, int parallel);
    ~Prober();
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    // Probes the clock at address (dotted, already allowed) within budgetMs; done gets the
    // page, on the event loop, never from within this call.
    void Probe(const std::string& address, int budgetMs, std::function<void(const std::string& page)> done);
    // Probes waiting or under way.
    size_t Count() const { return probes_.size(); }

private:
    struct Run;
    void Tick();
    void Begin(Run& run);
    void BeginRead(Run& run, const std::string& port);
    // Takes the next step of a probe after an event of its engines (on the event loop).
    void Advance(uint64_t id);
    void Step(Run& run);
    void Finish(Run& run);
    void StartWaiting();
    void Forget(Run& run);

    CoreServices services_;
    ExporterLog& log_;
    ReportFunctions reports_;
    int parallel_;
    int talking_ = 0;
    uint64_t nextId_ = 0;
    std::list<std::unique_ptr<Run>> probes_;
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 ticked_ = 0;
};
