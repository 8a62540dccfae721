/*
 * Makes the status-read job from the catalogue's status entry, gives back the summary a finished
 * read holds, and turns engine report lines into debug entries of the exporter log.
 */
#include "exporter/StatusRead.h"

#include "client/CommandCatalogue.h"
#include "exporter/ExporterLog.h"

std::unique_ptr<ClockJob> MakeStatusRead(CoreServices services, const DeviceRecord& device, EngineReports* log)
{
    // The catalogue's status entry: it reads and changes nothing, and needs no file.
    static const PreparedCommand status = [] {
        PreparedCommand prepared;
        prepared.entry = EntryOf(CommandKind::Status);
        return prepared;
    }();
    std::string why;
    // The prepared command is built once, on first use, and shared by every read. Only its entry
    // is set, and the reason text makeJob writes into why is dropped.
    return status.entry->makeJob(status, JobTarget{services, device, {}, log}, why);
}

const StatusSummary& StatusOfRead(const ClockJob& job)
{
    return *job.StatusRead();
}

ReportFunctions LogReports(ExporterLog& log)
{
    return LineReports([&log](const std::string& sourceTag, const std::string& text) {
        if (log.Enabled(LogLevel::Debug))
            log.Debug(text, {{"source", sourceTag}});
    });
}
