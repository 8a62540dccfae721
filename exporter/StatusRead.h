#pragma once

#include "client/ClockJobs.h"
#include "client/EngineReports.h"

#include <memory>
#include <string>

class ExporterLog;

// Reading one clock's status, the only exchange the exporter has with a clock: the one place
// that names the engine that does it. It only reads; nothing that changes a clock is
// reachable from the exporter.
std::unique_ptr<ClockJob> MakeStatusRead(CoreServices services, const DeviceRecord& device, EngineReports* log);
// The summary of a status read that ended done.
const StatusSummary& StatusOfRead(const ClockJob& job);

// The engines' reports as debug lines of the exporter's log.
ReportFunctions LogReports(ExporterLog& log);
