/*
 * Routes report lines and draws per-clock progress on standard error. CliLog composes each report
 * in Verbose or Friendly form and escapes its control characters. It then appends the line to the
 * optional log file and, with --verbose, also writes it as UTF-8 to the error stream; Reports
 * wraps Line as an EngineReports object. ProgressLines keeps one row per job, in the order the
 * jobs were first reported, with the job's address as its key. On a terminal it redraws every row
 * in place with ANSI escapes, at most once per interval unless Flush forces it. Elsewhere it
 * prints a plain line when a job starts and when it ends.
 */
#include "cli/Progress.h"

#include "cli/Formats.h"
#include "platform/core/LogFile.h"
#include "protocol/Report.h"
#include "protocol/TextParsers.h"
#include "transfer/Csv.h"

namespace {

// Redraws on a terminal at most this often.
constexpr int kDrawIntervalMs = 100;

}  // namespace

CliLog::CliLog(std::ostream& err, bool verbose, const std::string& logPath, HostClock& clock)
    : err_(err), verbose_(verbose)
{
    if (logPath.empty())
        return;
    // The file the user names, or nothing: no folder to fall back on.
    file_ = std::make_unique<LogFile>(clock, logPath, std::string());
    // The first append also checks the file. An open or write failure is kept in fileError_, as
    // "cannot be written" when LogFile gives no note. Execute then refuses to run through Ready.
    const LogFile::Result first = file_->Append("qvclock started");
    if (first.outcome == LogFile::Outcome::OpenFailed || first.outcome == LogFile::Outcome::WriteFailed)
        fileError_ = first.note.empty() ? std::string("cannot be written") : first.note;
}

CliLog::~CliLog() = default;

bool CliLog::Ready(std::string& why) const
{
    why = fileError_;
    return fileError_.empty();
}

void CliLog::Line(const std::string& sourceTag, const std::string& text)
{
    // What the clock sent shows escaped in the file as on the terminal.
    const std::string shown = EscapedControlChars(ComposeReport(verbose_ ? Verbose : Friendly, sourceTag, text));
    // After a failed first append the file gets nothing more; verbose output to the terminal goes
    // on.
    if (file_ && fileError_.empty())
        file_->Append(shown);
    // Without --verbose the line reaches only the file, if there is one.
    if (!verbose_)
        return;
    err_ << Utf8FromLatin1(shown) << '\n';
}

std::unique_ptr<EngineReports> CliLog::Reports()
{
    // Each call builds a new reports object whose lines go through Line. The lambda holds this, so
    // the CliLog must outlive what is returned.
    return std::make_unique<ReportFunctions>(
        LineReports([this](const std::string& tag, const std::string& text) { Line(tag, text); }));
}

ProgressLines::ProgressLines(std::ostream& err, bool terminal, bool quiet) : err_(err), terminal_(terminal), quiet_(quiet)
{
    // The timer starts now, so a non-forced Draw within the first 100 ms draws nothing.
    sinceDraw_.start();
}

std::string ProgressLines::Describe(const ClockJob& job)
{
    const DeviceRecord& d = job.Device();
    // No percent until a transfer has begun.
    return d.IPAddr + "  " + d.DevName + "  "
           + JobStateText(job.State(), job.Percent() > 0 ? job.Percent() : -1, job.Error());
}

ProgressLines::Row* ProgressLines::Find(const ClockJob& job)
{
    for (Row& row : rows_) {
        if (row.job == &job)
            return &row;
    }
    return nullptr;
}

void ProgressLines::Started(const ClockJob& job)
{
    if (quiet_)
        return;
    const DeviceRecord& d = job.Device();
    // The row starts as "started" text rather than through Describe, because the job has made no
    // progress yet.
    rows_.push_back({&job, d.IPAddr + "  " + d.DevName + "  started"});
    if (!terminal_)
        err_ << TerminalText(rows_.back().text) << '\n';
    Draw(false);
}

void ProgressLines::Changed(const ClockJob& job)
{
    // Off a terminal a change prints nothing; only starts and ends become lines.
    if (quiet_ || !terminal_)
        return;
    if (Row* row = Find(job))
        row->text = Describe(job);
    Draw(false);
}

void ProgressLines::Ended(const ClockJob& job)
{
    if (quiet_)
        return;
    Row* row = Find(job);
    // A job that ends without having been reported as started still gets a row, so its result is
    // shown.
    if (!row) {
        rows_.push_back({&job, {}});
        row = &rows_.back();
    }
    row->text = Describe(job);
    if (!terminal_)
        err_ << TerminalText(row->text) << '\n';
    Draw(false);
}

void ProgressLines::Flush()
{
    Draw(true);
}

void ProgressLines::Draw(bool force)
{
    if (quiet_ || !terminal_)
        return;
    // Skipped when the last draw was under kDrawIntervalMs ago. The next change, end or Flush
    // catches up.
    if (!force && sinceDraw_.elapsed() < kDrawIntervalMs)
        return;
    sinceDraw_.restart();
    // Back to the first line drawn, then every line again, each cleared first.
    if (drawnLines_ > 0)
        err_ << "\x1b[" << drawnLines_ << "F";
    for (const Row& row : rows_)
        err_ << "\x1b[2K" << TerminalText(row.text) << '\n';
    drawnLines_ = rows_.size();
    err_.flush();
}
