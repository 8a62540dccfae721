#pragma once

#include "client/ClockJobs.h"

// What the scan knows of a clock, from its answer to the discovery Request: no connection,
// nothing sent.
class IdentifyJob final : public ClockJob {
public:
    IdentifyJob(CoreServices services, const DeviceRecord& device, EngineReports* log);

    QJsonObject Result() const override;
    JobText Text() const override;
    bool SendsToClock() const override { return false; }
    // The columns of Text()'s row.
    static std::vector<std::string> Header();

protected:
    void Begin() override { Succeed(); }
    bool UsesClockAddress() const override { return false; }
};
