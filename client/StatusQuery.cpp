/*
 * Drives one status query to a clock over its channel. Begin arms a start countdown, Tick counts
 * it down and calls Query at zero, Query sends ClockQuery and arms the response countdown, and
 * Receive takes the answer. With whole status on, reads are gathered in gathered_ until
 * CheckStatusComplete sees a whole ClockStatus; otherwise each read that IsClockStatus accepts is
 * parsed as it is. Parsed stores the record in data_ and returns to Idle, where Tick and Receive
 * return 0; failures are reported through reports_ and the matching callback.
 */
#include "client/StatusQuery.h"

#include "client/ClockChannel.h"
#include "client/EngineReports.h"
#include "protocol/TextParsers.h"

#include <string>

namespace {

// Receive buffer: one byte for the terminator beyond the most that is read.
constexpr int kStatusReceiveMax = 2047;

}  // namespace

StatusQuery::StatusQuery(ClockChannel& channel, EngineReports& reports, const EngineTags& tags)
    : channel_(channel), reports_(reports), tags_(tags)
{
}

void StatusQuery::Begin(int32_t startTicks)
{
    data_.state = StatusQueryState::StartPending;
    data_.countdown = startTicks;
    data_.periodic = false;
}

unsigned StatusQuery::Query()
{
    const char* tag = tags_.statusQuery;
    const StatusQueryState previous = data_.state;
    data_.countdown = kResponseTicks;
    gathered_.clear();
    // fillForm is set only when this is the first query after Begin, so only that response fills
    // the form.
    if (previous == StatusQueryState::StartPending) {
        data_.state = StatusQueryState::FirstQuery;
        data_.fillForm = true;
    } else {
        data_.state = StatusQueryState::Query;
    }
    char packet[kCommandBufferSize];
    const size_t length = BuildClockQuery(packet, sizeof packet);
    const unsigned result = channel_.Send(std::string(packet, length));
    if (result == Sent) {
        reports_.Status(tag, "Sent Status Request Ok!");
        return Sent;
    }
    // The state goes back on a failed send, but the countdown stays at kResponseTicks, so a
    // StartPending query that fails is tried again by Tick 100 ticks later.
    data_.state = previous;
    reports_.Status(tag, "Send Status Request Failed!");
    if (onSendFailed)
        onSendFailed();
    return result;
}

int StatusQuery::Tick()
{
    // The countdown stops at 0 and never goes negative.
    if (data_.countdown > 0)
        --data_.countdown;
    switch (data_.state) {
    case StatusQueryState::StartPending:
        if (data_.countdown == 0 && Query() == Sent)
            data_.state = StatusQueryState::FirstQuery;
        return 1;
    case StatusQueryState::FirstQuery:
    case StatusQueryState::Query:
        // The state is left waiting here, so with the countdown at 0 the time-out is reported
        // again at each later tick unless onTimeout or the caller changes it.
        if (data_.countdown == 0) {
            if (whole_ && !gathered_.empty())
                reports_.StatusAndBox(tags_.statusTimeout,
                                      "Status Response Incomplete: " + std::to_string(gathered_.size())
                                          + " Bytes Without </XML>!",
                                      "STATUS RESPONSE INCOMPLETE!", MB_OK | MB_ICONERROR);
            else
                reports_.StatusAndBox(tags_.statusTimeout, "Status Response Timeout!",
                                      "STATUS RESPONSE TIMEOUT!", MB_OK | MB_ICONERROR);
            if (onTimeout)
                onTimeout();
        }
        return 1;
    case StatusQueryState::Idle:
        return 0;
    }
    // Reached only for a state value outside the enum's four, which Data() lets a caller store; it
    // is reset to Idle.
    data_.state = StatusQueryState::Idle;
    return 1;
}

int StatusQuery::Receive()
{
    const char* tag = tags_.statusReceive;
    switch (data_.state) {
    case StatusQueryState::Idle:
        return 0;
    case StatusQueryState::FirstQuery:
    case StatusQueryState::Query:
        break;
    // Only StartPending lands here, since the other three states are handled above; the countdown
    // restarts, delaying the first query by kResponseTicks.
    default: {
        reports_.Status(tag, "UnExpected Receive From " + address_ + "!");
        data_.countdown = kResponseTicks;
        // The bytes are dropped, not shown: left unread they would hold back every later
        // receive notification, and the first query's answer would never be seen.
        char discard[kStatusReceiveMax + 1];
        channel_.Receive(discard, kStatusReceiveMax);
        return 1;
    }
    }

    char buffer[kStatusReceiveMax + 1];
    // At most kStatusReceiveMax bytes are read, so the terminator at buffer[n] always fits; zero
    // or a negative count is treated as a failed receive.
    const int n = channel_.Receive(buffer, kStatusReceiveMax);
    if (n <= 0) {
        reports_.StatusAndBox(tag, "Error Receiving Status Response!", "STATUS RESPONSE RECEIVE ERROR!",
                              MB_OK | MB_ICONERROR);
        data_.state = StatusQueryState::Idle;
        if (onReceiveFailed)
            onReceiveFailed();
        return 1;
    }
    buffer[n] = '\0';
    reports_.Status(tag, "Received From " + address_ + "=" + BlankedControlChars(buffer));
    if (whole_)
        return GatherPart(buffer, static_cast<size_t>(n));

    const unsigned length = static_cast<unsigned>(n);
    // Without whole status, a read that is not a ClockStatus is ignored and the query keeps
    // waiting.
    if (!IsClockStatus(buffer, length))
        return 1;
    Parsed(buffer, length);
    return 1;
}

int StatusQuery::GatherPart(const char* part, size_t length)
{
    // The limit counts all parts together: with 2000 bytes gathered, a 100-byte part makes 2100,
    // over 2047, and the query goes Idle.
    if (gathered_.size() + length > kStatusReceiveMax) {
        reports_.StatusAndBox(tags_.statusReceive,
                              "Status Response Too Long: No </XML> In " + std::to_string(kStatusReceiveMax) + " Bytes!",
                              "STATUS RESPONSE TOO LONG!", MB_OK | MB_ICONERROR);
        gathered_.clear();
        data_.state = StatusQueryState::Idle;
        if (onReceiveFailed)
            onReceiveFailed();
        return 1;
    }
    gathered_.append(part, length);
    switch (CheckStatusComplete(gathered_.data(), gathered_.size())) {
    case StatusCompleteness::Incomplete:
        return 1;
    case StatusCompleteness::NotStatus:
        // Another packet, whole: dropped, as a single read of one would be.
        gathered_.clear();
        return 1;
    case StatusCompleteness::Complete:
        break;
    }
    // gathered_ is cleared after the move because a moved-from string has no guaranteed contents.
    const std::string whole = std::move(gathered_);
    gathered_.clear();
    Parsed(whole.c_str(), static_cast<unsigned>(whole.size()));
    return 1;
}

void StatusQuery::Parsed(const char* text, unsigned length)
{
    // The record is stored before the state goes Idle, so onStatus sees the new record through
    // Data() as well.
    ExtractStatusRecord(text, length, data_.record);
    data_.state = StatusQueryState::Idle;
    if (onStatus)
        onStatus(data_.record);
}
