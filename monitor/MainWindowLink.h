#pragma once

#include "protocol/DeviceRecord.h"
#include "protocol/Types.h"

#include <cstdint>
#include <string>

// What the dialogs (network configuration, monitor and its small dialogs) read and write
// through their link to the main window.
class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;

    // Friendly (0) or Verbose (1).
    virtual int GetMessageMode() const = 0;
    // Appends one time-stamped line to the log file (and updates the log-size display).
    virtual void StLoLog(const std::string& text) = 0;
    virtual const DeviceRecord& GetSelectedDevice() const = 0;
    // '0' for a clock, '?' otherwise.
    virtual char GetSelectedDeviceKind() const = 0;
    virtual const TimeZoneRecord& GetHostTimeZone() const = 0;
    virtual void SetDeviceRebooted() = 0;
    // Sets FirmwareLoaded and the statistics of the load.
    virtual void SetFirmwareLoaded(uint32_t loadOffset, int32_t loadTotal, int64_t loadSeconds) = 0;
    // The socket error box: description of a Windows Sockets code on the main window's status
    // line and log, and a box with text + description. Returns the box's result.
    virtual int SocketErrorBox(const std::string& sourceTag, const std::string& text,
                               const std::string& caption, int32_t wsaCode) = 0;
};
