#pragma once

#include "client/EngineTags.h"
#include "platform/core/CoreServices.h"
#include "transfer/FirmwareBatch.h"
#include "transfer/HexReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ClockChannel;
class EngineReports;

// ConnectionClosed: the clock ended the connection while a reply was awaited; the next tick
// shows the failure box and winds the load down, as a time-out does.
enum class FirmwareUpdateState { Idle, AwaitingResponse, ConnectionClosed, WindingDown, Finished };

// What the load keeps beside the reader's state.
struct FirmwareLoadState {
    FirmwareUpdateState state = FirmwareUpdateState::Idle;
    int32_t countdown = 0;        // ticks of 10 ms
    FirmwareBatch batch;          // the batch being sent
    size_t pendingLength = 0;     // a batch built and not yet sent; 0: the next step builds one
    uint32_t loadOffset = 0;      // address of the record that ended the last data batch
    int64_t startTime = 0;        // seconds since the epoch
    int64_t elapsed = 0;          // seconds, taken when the last batch has gone
    FirmwareImageSummary image;   // the checked image, what the progress counts against
    size_t sentChars = 0;         // characters of the batches sent so far
    int closeError = 0;           // how the clock ended the connection (0 closed, else errno)
};

// Firmware load from an Intel HEX file over a clock's channel: the whole file is checked
// before anything is sent, then batches of whole records go out, each released by the
// clock's reply, with progress; the load winds down and ends after the last batch, a
// failure or a time-out. Ticks of 10 ms count its waits.
class FirmwareLoader final {
public:
    static constexpr int kResponseTicks = 1000;  // for the reply to a batch
    static constexpr int kWindDownTicks = 100;   // from the end of a load to its close

    FirmwareLoader(CoreServices services, EngineReports& reports, ClockChannel& channel,
                   const EngineTags& tags = kEngineTags);
    FirmwareLoader(const FirmwareLoader&) = delete;
    FirmwareLoader& operator=(const FirmwareLoader&) = delete;

    // The last batch went out: the offset of the last data record, bytes sent, seconds taken.
    std::function<void(uint32_t loadOffset, int32_t total, int64_t seconds)> onLoaded;
    // The load has wound down and the connection is closed: the front end ends it.
    std::function<void()> onFinished;

    void SetAddressText(const std::string& address) { address_ = address; }
    // Back to no load.
    void Reset();
    // Opens and checks the image at path and sends its first batch. False after the
    // failure's box, with the file closed: the load is over before it began.
    bool Start(const std::string& path);
    // Sends the first batch of an image read and checked before (ReadFirmwareFile), shared
    // with other loads: no file is opened. False after the failure's box.
    bool Start(std::shared_ptr<const FirmwareImage> image);
    // One tick: 1 when the load used it, 0 when no load runs.
    int Tick();
    // A receive notification: 1 when the load took it, 0 when no load runs.
    int Receive();
    // The clock ended the connection: a load waiting for a reply fails at the next tick.
    void PeerClosed(int error);
    // Closes the image file.
    void CloseFile() { reader_.InFileClose(); }

    bool Active() const { return state_.state != FirmwareUpdateState::Idle; }
    const FirmwareLoadState& State() const { return state_; }
    const HexReader& Reader() const { return reader_; }

private:
    // Sends the next batch: kMoreBatches, Sent after the last one, or SendFailed (reported).
    unsigned SendBatch();
    // Sends the first batch of the checked image: false after the failure's box.
    bool Begin(const char* tag, const FirmwareImageSummary& image);

    CoreServices services_;
    EngineReports& reports_;
    ClockChannel& channel_;
    const EngineTags& tags_;
    std::string address_;
    HexReader reader_;
    std::shared_ptr<const FirmwareImage> image_;  // a shared image's batches, else null
    size_t nextBatch_ = 0;                        // of image_
    FirmwareLoadState state_;
};
