#pragma once

#include "protocol/Report.h"
#include "protocol/SocketErrors.h"

#include <cstddef>
#include <cstdint>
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

// Reports of a front end that shows no boxes: every report becomes a log line, a box its
// caption and text (answered OK), a socket error its description and then its box's line.
class LineReports : public EngineReports {
public:
    void Status(const std::string& sourceTag, const std::string& text) override { Line(sourceTag, text); }
    void Progress(const std::string& sourceTag, const std::string& text) override { Line(sourceTag, text); }
    void Log(const std::string& sourceTag, const std::string& text) override { Line(sourceTag, text); }
    int Box(const std::string& sourceTag, const std::string& text, const std::string& caption, unsigned) override
    {
        Line(sourceTag, caption + ": " + text);
        return IDOK;
    }
    int SocketErrorBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                       int32_t wsaCode) override
    {
        const std::string description = LookupSocketError(wsaCode).description;
        Line(sourceTag, description);
        Line(sourceTag, caption + ": " + text + description);
        return IDOK;
    }
    void Transfer(size_t, size_t) override {}

protected:
    virtual void Line(const std::string& sourceTag, const std::string& text) = 0;
};
