#pragma once

#include "client/EngineTags.h"
#include "platform/core/CoreServices.h"
#include "protocol/ClockCommand.h"
#include "protocol/DeviceRecord.h"

class ClockChannel;
class EngineReports;

// The commands that set a clock or its network: the full ClockCommand and the
// date-and-time command over its channel, ReBoot and Change as datagrams.
class ClockCommander final {
public:
    // channel: where the TCP commands go; may be null for the datagram commands alone.
    ClockCommander(CoreServices services, EngineReports& reports, ClockChannel* channel = nullptr,
                   const EngineTags& tags = kEngineTags);
    ClockCommander(const ClockCommander&) = delete;
    ClockCommander& operator=(const ClockCommander&) = delete;

    // The full ClockCommand: the channel's send result, or kResultFail when the command
    // does not fit its packet buffer and nothing was sent (reported with a box).
    unsigned SendClockCommand(const ClockCommandValues& values);
    // Time and date of the PC's local clock: kResultOk when sent, else kResultFail.
    unsigned SendDateAndTime();
    // ReBoot to the discovery port: broadcast out of the interface the device answered on, or,
    // for a device a scan range found, to its own address. Reports its failures with boxes.
    // True when the packet was given to the network (whatever became of the send), false when
    // no socket for it could be made.
    bool ReBoot(const DeviceRecord& device);
    // The Change of a device's network settings to `fields` (dhcp: DHCP on), sent as ReBoot is
    // to the device as it is now (`device`: its interface, range and present address). True
    // when the whole packet went out; false after a box.
    bool Change(const DeviceRecord& device, const DeviceRecord& fields, bool dhcp);

private:
    CoreServices services_;
    EngineReports& reports_;
    ClockChannel* channel_;
    const EngineTags& tags_;
};
