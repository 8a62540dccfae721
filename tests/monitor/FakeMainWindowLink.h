#pragma once

#include "monitor/MainWindowLink.h"
#include "platform/widgets/MessageBoxes.h"
#include "protocol/Report.h"

#include <string>
#include <vector>

// The main window as the monitor sees it: selected device, zone and mode set by the test;
// log lines, flags and socket error boxes recorded.
class FakeMainWindowLink final : public MainWindowLink {
public:
    struct SocketError {
        std::string sourceTag;
        std::string text;
        std::string caption;
        int32_t wsaCode = 0;
    };

    int GetMessageMode() const override { return mode; }
    void StLoLog(const std::string& text) override { log.push_back(text); }
    const DeviceRecord& GetSelectedDevice() const override { return device; }
    char GetSelectedDeviceKind() const override { return '0'; }
    const TimeZoneRecord& GetHostTimeZone() const override { return hostZone; }
    void SetDeviceRebooted() override { deviceRebooted = true; }
    void SetFirmwareLoaded(uint32_t offset, int32_t total, int64_t seconds) override
    {
        firmwareLoaded = true;
        loadOffset = offset;
        loadTotal = total;
        loadSeconds = seconds;
    }
    int SocketErrorBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                       int32_t wsaCode) override
    {
        socketErrors.push_back({sourceTag, text, caption, wsaCode});
        return IDOK;
    }

    int mode = Friendly;
    DeviceRecord device;
    TimeZoneRecord hostZone;
    std::vector<std::string> log;
    std::vector<SocketError> socketErrors;
    bool deviceRebooted = false;
    bool firmwareLoaded = false;
    uint32_t loadOffset = 0;
    int32_t loadTotal = 0;
    int64_t loadSeconds = 0;
};
