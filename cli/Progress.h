#pragma once

#include "client/ClockJobs.h"
#include "client/EngineReports.h"

#include <QElapsedTimer>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class HostClock;
class LogFile;

// Where qvclock's log lines go: with --verbose to standard error, each as the GUI's Verbose
// mode shows it (a clock job's lines start with its clock's address); with --log to a
// time-stamped file like the GUI's log.
class CliLog final {
public:
    CliLog(std::ostream& err, bool verbose, const std::string& logPath, HostClock& clock);
    ~CliLog();
    CliLog(const CliLog&) = delete;
    CliLog& operator=(const CliLog&) = delete;

    // False with the reason when the log file cannot be written.
    bool Ready(std::string& why) const;
    void Line(const std::string& sourceTag, const std::string& text);

    // Reports that become log lines, one each.
    std::unique_ptr<EngineReports> Reports();

private:
    std::ostream& err_;
    bool verbose_;
    std::unique_ptr<LogFile> file_;
    std::string fileError_;
};

// Progress of many clocks on standard error: on a terminal one line per clock, updated in
// place; otherwise a plain line when a clock starts, ends or fails.
class ProgressLines final {
public:
    ProgressLines(std::ostream& err, bool terminal, bool quiet);

    void Started(const ClockJob& job);
    void Changed(const ClockJob& job);
    void Ended(const ClockJob& job);
    // The last picture, drawn however recent the one before.
    void Flush();

private:
    struct Row {
        const ClockJob* job;
        std::string text;
    };
    static std::string Describe(const ClockJob& job);
    void Draw(bool force);
    Row* Find(const ClockJob& job);

    std::ostream& err_;
    bool terminal_;
    bool quiet_;
    std::vector<Row> rows_;
    size_t drawnLines_ = 0;
    QElapsedTimer sinceDraw_;
};
