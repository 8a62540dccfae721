#pragma once

#include "client/ClockChannel.h"
#include "client/ClockCommander.h"
#include "client/ConfigTransfer.h"
#include "client/EngineTags.h"
#include "client/FirmwareLoader.h"
#include "client/StatusQuery.h"
#include "platform/core/CoreServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class EngineReports;

// One clock's connection and the exchanges that run on it one after the other: status
// queries, clock commands, a firmware load, a configuration dump or load. The session owns
// the clock's channel and routes its events: each receive notification, the clock's close and
// each tick go to the exchange in progress (a firmware load, else the status query when in
// use); a receive that none takes goes to onUnclaimed. Its owner ticks it every 10 ms.
class ClockSession final {
public:
    // tags: the source tags of the reports of its engines, the caller's.
    ClockSession(CoreServices services, EngineReports& reports, const EngineTags& tags = kEngineTags);
    ClockSession(const ClockSession&) = delete;
    ClockSession& operator=(const ClockSession&) = delete;

    // The connect completed.
    std::function<void()> onConnected;
    // The connect failed (the platform's errno); nothing is reported for it.
    std::function<void(int error)> onConnectFailed;
    // Data waits that no exchange in progress takes: the owner reads it from Channel().
    std::function<void()> onUnclaimed;
    // The clock ended the connection: reported and closed, and a firmware load waiting for a
    // reply told (it fails at its next tick), before this is called.
    std::function<void(int error)> onPeerClosed;

    // The clock's address as the reports name it.
    void SetAddressText(const std::string& address);
    // Whether the status query takes the receives and ticks that a firmware load leaves
    // (off until set: a session that never asks for the status leaves them to its owner).
    void UseStatusQuery(bool use) { statusInUse_ = use; }
    // One tick of 10 ms: 1 when an exchange used it, 0 when none runs.
    int Tick();
    // Closes the connection when it is open.
    void Close() { channel_.Close(); }

    ClockChannel& Channel() { return channel_; }
    const ClockChannel& Channel() const { return channel_; }
    StatusQuery& Query() { return query_; }
    const StatusQuery& Query() const { return query_; }
    ClockCommander& Commander() { return commander_; }
    // The firmware load and the configuration transfer are made when first asked for: a
    // session that only reads the status (a thousand at once) carries neither.
    FirmwareLoader& Loader() { return MadeLoader(); }
    const FirmwareLoader& Loader() const { return MadeLoader(); }
    ConfigTransfer& Transfer();

private:
    void Received();
    void PeerClosed(int error);
    FirmwareLoader& MadeLoader() const;

    ClockChannel channel_;
    StatusQuery query_;
    ClockCommander commander_;
    CoreServices services_;
    EngineReports& reports_;
    const EngineTags& tags_;
    std::string address_;
    mutable std::unique_ptr<FirmwareLoader> loader_;
    std::unique_ptr<ConfigTransfer> transfer_;
    bool statusInUse_ = false;
};
