#pragma once

#include "client/EngineTags.h"
#include "protocol/ClockStatus.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class ClockChannel;
class EngineReports;

// The status query's states.
enum class StatusQueryState : int32_t {
    StartPending = 0,  // just opened; the first query leaves when the countdown runs out
    FirstQuery = 1,    // the first query waits for its response
    Idle = 2,          // no query waits
    Query = 3,         // a later query waits for its response
};

// What the query keeps between ticks; fillForm and periodic are its front end's flags.
struct StatusQueryData {
    StatusQueryState state = StatusQueryState::StartPending;
    int32_t countdown = 0;  // ticks of 10 ms
    bool fillForm = false;  // the next response also sets intensity, colon, format, build
    bool periodic = false;  // a query once a second while idle
    StatusRecord record;    // the last ClockStatus
};

// ClockQuery over a clock's channel, then the parsed ClockStatus, with its time-out
// counted in ticks of 10 ms.
class StatusQuery final {
public:
    static constexpr int kResponseTicks = 100;  // for a status response

    StatusQuery(ClockChannel& channel, EngineReports& reports, const EngineTags& tags = kEngineTags);
    StatusQuery(const StatusQuery&) = delete;
    StatusQuery& operator=(const StatusQuery&) = delete;

    // A ClockStatus arrived and was parsed into Data().record; the query is idle again.
    std::function<void(const StatusRecord& record)> onStatus;
    // A query could not be sent (reported).
    std::function<void()> onSendFailed;
    // No response within kResponseTicks (reported with its box).
    std::function<void()> onTimeout;

    // A receive failed, or (whole status) the status outgrew the receive buffer (reported).
    std::function<void()> onReceiveFailed;

    // The clock's address as the reports name it.
    void SetAddressText(const std::string& address) { address_ = address; }
    // Whole status: the parts of a response are gathered until its closing "</XML>" line, and
    // only a whole ClockStatus counts; a response still incomplete at the time-out is reported
    // as such. Off (the monitor's way): each read is taken as the whole response.
    void SetWholeStatus(bool whole) { whole_ = whole; }
    // Starts over: the first query leaves after startTicks ticks.
    void Begin(int32_t startTicks);
    // Sends ClockQuery and waits for the answer: Sent, or the channel's failure.
    unsigned Query();
    // One tick: 1 when the query used it (it waits or counts down), 0 when idle.
    int Tick();
    // A receive notification: 1 when the query took it, 0 when idle.
    int Receive();

    StatusQueryData& Data() { return data_; }
    const StatusQueryData& Data() const { return data_; }

private:
    // Whole status: one more part of the response.
    int GatherPart(const char* part, size_t length);
    // The ClockStatus in text is the response.
    void Parsed(const char* text, unsigned length);

    ClockChannel& channel_;
    EngineReports& reports_;
    const EngineTags& tags_;
    std::string address_;
    StatusQueryData data_;
    bool whole_ = false;
    std::string gathered_;  // whole status: the parts of the response so far
};
