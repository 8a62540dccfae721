#include "exporter/StatusRead.h"

#include "exporter/ExporterLog.h"

std::unique_ptr<ClockJob> MakeStatusRead(CoreServices services, const DeviceRecord& device, EngineReports* log)
{
    return std::make_unique<StatusJob>(services, device, log);
}

const StatusSummary& StatusOfRead(const ClockJob& job)
{
    return static_cast<const StatusJob&>(job).Summary();
}

void LogReports::Line(const std::string& sourceTag, const std::string& text)
{
    if (log_.Enabled(LogLevel::Debug))
        log_.Debug(text, {{"source", sourceTag}});
}
