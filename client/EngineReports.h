#pragma once

#include "protocol/Report.h"
#include "protocol/SocketErrors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What an engine tells its front end. Each report carries the source tag of the operation
// ("<Class::Operation()> ") and its text; the front end composes them for its message mode
// and shows them its own way: the windows on their status lines, log and boxes, the command
// line as lines on stderr and JSON, the fleet view as a row's state.
class EngineReports {
public:
    virtual ~EngineReports() = default;

    // A status text: the status line and the log.
    virtual void Status(const std::string& sourceTag, const std::string& text) = 0;
    // A progress text: the main window's second status line and the log.
    virtual void Progress(const std::string& sourceTag, const std::string& text) = 0;
    // A line of the log alone.
    virtual void Log(const std::string& sourceTag, const std::string& text) = 0;
    // A message box (MessageBoxFlags: buttons and icon); the button that closed it.
    virtual int Box(const std::string& sourceTag, const std::string& text, const std::string& caption,
                    unsigned flags) = 0;
    // A socket error: the description of the Windows Sockets code on the status line and in
    // the log, and a box with text followed by the description. The button that closed it.
    virtual int SocketErrorBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                               int32_t wsaCode) = 0;
    // How far a transfer has come: done of total bytes.
    virtual void Transfer(size_t done, size_t total) = 0;

    // The status line, the log and a box together, the way every failure is reported.
    int StatusAndBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                     unsigned flags)
    {
        Status(sourceTag, text);
        return Box(sourceTag, text, caption, flags);
    }
};

// The one adapter from reports to a front end: a function for each kind of report, set by the
// front end to what it shows. A report whose function is not set is dropped; a box without one
// is answered OK.
class ReportFunctions final : public EngineReports {
public:
    using TextFunction = std::function<void(const std::string& sourceTag, const std::string& text)>;
    using BoxFunction = std::function<int(const std::string& sourceTag, const std::string& text,
                                          const std::string& caption, unsigned flags)>;
    using SocketErrorFunction = std::function<int(const std::string& sourceTag, const std::string& text,
                                                  const std::string& caption, int32_t wsaCode)>;
    using TransferFunction = std::function<void(size_t done, size_t total)>;

    TextFunction status;
    TextFunction progress;
    TextFunction log;
    BoxFunction box;
    SocketErrorFunction socketErrorBox;
    TransferFunction transfer;

    void Status(const std::string& sourceTag, const std::string& text) override
    {
        if (status)
            status(sourceTag, text);
    }
    void Progress(const std::string& sourceTag, const std::string& text) override
    {
        if (progress)
            progress(sourceTag, text);
    }
    void Log(const std::string& sourceTag, const std::string& text) override
    {
        if (log)
            log(sourceTag, text);
    }
    int Box(const std::string& sourceTag, const std::string& text, const std::string& caption,
            unsigned flags) override
    {
        return box ? box(sourceTag, text, caption, flags) : IDOK;
    }
    int SocketErrorBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                       int32_t wsaCode) override
    {
        return socketErrorBox ? socketErrorBox(sourceTag, text, caption, wsaCode) : IDOK;
    }
    void Transfer(size_t done, size_t total) override
    {
        if (transfer)
            transfer(done, total);
    }
};

// Reports of a front end that shows no boxes: every report becomes a line, a box its caption
// and text (answered OK), a socket error its description and then its box's line.
inline ReportFunctions LineReports(const ReportFunctions::TextFunction& line)
{
    ReportFunctions reports;
    reports.status = line;
    reports.progress = line;
    reports.log = line;
    reports.box = [line](const std::string& sourceTag, const std::string& text, const std::string& caption,
                         unsigned) {
        line(sourceTag, caption + ": " + text);
        return IDOK;
    };
    reports.socketErrorBox = [line](const std::string& sourceTag, const std::string& text,
                                    const std::string& caption, int32_t wsaCode) {
        const std::string description = LookupSocketError(wsaCode).description;
        line(sourceTag, description);
        line(sourceTag, caption + ": " + text + description);
        return IDOK;
    };
    return reports;
}
