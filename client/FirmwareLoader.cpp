/*
 * Runs a firmware load as a state machine driven from outside by Tick, Receive and PeerClosed.
 * Start, from a file path or from a shared image read before, hands the checked summary to Begin,
 * which resets the counters and sends the first batch through SendBatch. Each reply received while
 * AwaitingResponse releases the next batch. The last batch, a failure, a time-out or a closed
 * connection moves the load to WindingDown, whose countdown closes the file and the channel and
 * reaches Finished. All of this shares state_; image_ and nextBatch_ are used only for a shared
 * image, and reader_ only for a file.
 */
#include "client/FirmwareLoader.h"

#include "client/ClockChannel.h"
#include "client/EngineReports.h"
#include "platform/core/HostClock.h"
#include "protocol/FormatText.h"
#include "protocol/TextParsers.h"
#include "protocol/Types.h"

namespace {

// SendBatch: a batch went out and more follow (the other results are Sent and SendFailed).
constexpr unsigned kMoreBatches = 1;
// One byte of the receive buffer is kept for the terminator.
constexpr int kReplyReceiveMax = 2047;

constexpr const char* kReadRecordFailed = "Read Firmware .HEX Record Failed!";
constexpr const char* kUpdateFailed = "Firmware Update Failed!";

}  // namespace

FirmwareLoader::FirmwareLoader(CoreServices services, EngineReports& reports, ClockChannel& channel,
                               const EngineTags& tags)
    : services_(services), reports_(reports), channel_(channel), tags_(tags)
{
    // Every report the reader makes carries this class name in its tag instead of the reader's
    // own.
    reader_.SetTagClass(tags.hexReaderClass);
}

void FirmwareLoader::Reset()
{
    state_.state = FirmwareUpdateState::Idle;
    state_.countdown = 0;
    state_.pendingLength = 0;
    state_.sentChars = 0;
    state_.image = {};
    image_.reset();
    nextBatch_ = 0;
}

bool FirmwareLoader::Start(const std::string& path)
{
    const char* tag = tags_.firmwareStart;
    reader_.SetReport([this](const std::string& sourceTag, const std::string& text) { reports_.Status(sourceTag, text); });
    reader_.SetInputPath(path);
    image_.reset();

    // Every early failure of Start shows its box and closes the file, so a false return never
    // leaves the file open.
    const auto fail = [&](const char* text, const char* caption) {
        reports_.Box(tag, text, caption, MB_OK | MB_ICONERROR);
        reader_.InFileClose();
        return false;
    };
    if (reader_.OpenInputFile() != kResultOk || reader_.InFileHex() != 1 || reader_.InFileBOF() != kResultOk)
        return fail("Input HEX Fail Failed!", "INPUT HEX FILE FAILED!");
    // The whole image is read before any of it goes out: a file that fails part-way would
    // leave the clock holding part of an image.
    FirmwareImageSummary image;
    // The check reads through the file, so InFileBOF is called again below before the first batch
    // is built from the reader.
    if (!CheckFirmwareImage(reader_, image)) {
        reports_.StatusAndBox(tag, kReadRecordFailed, "READ HEX RECORD FAIL!", MB_OK | MB_ICONERROR);
        return fail(kUpdateFailed, "FIRMWARE UPDATE FAILED!");
    }
    if (reader_.InFileBOF() != kResultOk)
        return fail("Input HEX Fail Failed!", "INPUT HEX FILE FAILED!");
    reports_.Status(tag, Format("Input File %s, HANDLE=%d!", reader_.InputPath(), reader_.FileHandle()));
    return Begin(tag, image);
}

bool FirmwareLoader::Start(std::shared_ptr<const FirmwareImage> image)
{
    const char* tag = tags_.firmwareStart;
    // No file is read for a shared image; the path is set only so the status texts built from
    // InputPath name the image.
    reader_.InFileClose();
    reader_.SetInputPath(image->path);
    image_ = std::move(image);
    // Batches are taken by index from the first one, so a loader reused for another image starts
    // over.
    nextBatch_ = 0;
    reports_.Status(tag, Format("Input File %s, %u Batches!", reader_.InputPath(),
                                static_cast<unsigned>(image_->batches.size())));
    return Begin(tag, image_->summary);
}

bool FirmwareLoader::Begin(const char* tag, const FirmwareImageSummary& image)
{
    state_.startTime = services_.clock.NowSeconds();
    // The channel's byte counter is reset here, so the total reported after the last batch counts
    // only this load.
    channel_.ResetCounters();
    state_.pendingLength = 0;
    state_.loadOffset = 0;
    state_.image = image;
    state_.sentChars = 0;

    switch (SendBatch()) {
    case kMoreBatches:
        return true;
    // SendBatch has just set AwaitingResponse; this overrides it because no reply needs to be
    // awaited.
    case Sent:  // the whole image fitted into the first batch
        state_.countdown = kWindDownTicks;
        state_.state = FirmwareUpdateState::WindingDown;
        return true;
    default:
        reports_.Box(tag, kUpdateFailed, "FIRMWARE UPDATE FAILED!", MB_OK | MB_ICONERROR);
        reader_.InFileClose();
        return false;
    }
}

unsigned FirmwareLoader::SendBatch()
{
    const char* tag = tags_.firmwareSend;
    FirmwareBatch& batch = state_.batch;
    // pendingLength is non-zero only when a built batch failed to send; that batch is then sent
    // again as it stands instead of a new one being taken or built.
    if (state_.pendingLength == 0 && image_) {
        // A checked image's batches all exist; its last one ends the load.
        if (nextBatch_ >= image_->batches.size()) {
            reports_.StatusAndBox(tag, kReadRecordFailed, "READ HEX RECORD FAIL!", MB_OK | MB_ICONERROR);
            return SendFailed;
        }
        batch = image_->batches[nextBatch_++];
        state_.pendingLength = batch.length;
    } else if (state_.pendingLength == 0) {
        if (BuildFirmwareBatch(reader_, batch) != BatchResult::Built) {
            reports_.StatusAndBox(tag, kReadRecordFailed, "READ HEX RECORD FAIL!", MB_OK | MB_ICONERROR);
            reader_.InFileClose();
            return SendFailed;
        }
        state_.pendingLength = batch.length;
    }
    // The wait is armed before the send. kResponseTicks of 1000 ticks of 10 ms each gives the
    // clock 10 seconds to reply.
    state_.countdown = kResponseTicks;
    state_.state = FirmwareUpdateState::AwaitingResponse;
    switch (channel_.Send(std::string(batch.Text()))) {
    case Sent:
        break;
    case WouldBlock:
        reports_.StatusAndBox(tag, "Send WOULDBLOCK Fail!", "SEND WOULDBLOCK FAIL!", MB_OK | MB_ICONERROR);
        return SendFailed;
    default:
        return SendFailed;  // reported by the channel
    }
    // The batch is cleared only after a successful send, so a failed send leaves it pending.
    state_.pendingLength = 0;
    state_.sentChars += batch.length;
    if (batch.IsLast()) {
        state_.elapsed = services_.clock.NowSeconds() - state_.startTime;
        const int32_t total = channel_.State().byteCounter;
        reports_.Status(tag, Format("Load Offset=0x%04x, Total=%d, Time=%d Seconds!", state_.loadOffset, total,
                                    static_cast<int>(state_.elapsed)));
        if (onLoaded)
            onLoaded(state_.loadOffset, total, state_.elapsed);
        // The done and total counts meet here, for example 5120 of 5120 characters, so the
        // progress ends full.
        reports_.Transfer(state_.sentChars, state_.image.sentChars);
        return Sent;
    }
    // The record that ended the batch: data moves the load offset, an address record does not.
    if (batch.lastType == kHexDataRecord)
        state_.loadOffset = batch.lastAddress;
    reports_.Status(tag, Format("Sent Load Offset=0x%04x From %s Ok!", batch.lastAddress, reader_.InputPath()));
    reports_.Transfer(state_.sentChars, state_.image.sentChars);
    return kMoreBatches;
}

int FirmwareLoader::Receive()
{
    const char* tag = tags_.firmwareReceive;
    switch (state_.state) {
    case FirmwareUpdateState::Idle:
        return 0;
    // Only this state reads the reply; every other state returns without calling SendBatch.
    case FirmwareUpdateState::AwaitingResponse:
        break;
    case FirmwareUpdateState::ConnectionClosed:
        return 1;  // the connection is gone: nothing to read
    case FirmwareUpdateState::WindingDown:
    case FirmwareUpdateState::Finished: {
        // Nothing is read: what the clock sent goes with the connection.
        const std::string text = "UnExpected Receive From " + address_ + "!";
        reports_.Status(tag, text);
        state_.state = FirmwareUpdateState::WindingDown;
        reports_.Box(tag, text, "UNEXPECTED RECEIVE!", MB_OK | MB_ICONERROR);
        return 1;
    }
    }

    // The buffer holds 2048 bytes and at most 2047 are received, so the terminator at buffer[n]
    // always fits.
    char buffer[kReplyReceiveMax + 1];
    const int n = channel_.Receive(buffer, kReplyReceiveMax);
    if (n <= 0) {
        reports_.Status(tag, "Error Receiving HEX Load Response!");
        // The countdown runs on: the load winds down even while the box is open.
        state_.state = FirmwareUpdateState::WindingDown;
        reports_.Box(tag, "Error Receiving HEX Load Response!", "HEX LOAD RESPONSE RECIEVE ERROR", MB_OK | MB_ICONERROR);
        return 1;
    }
    buffer[n] = '\0';
    BlankControlChars(buffer);
    reports_.Status(tag, "Received From " + address_ + "=" + buffer);
    // Any reply acknowledges the batch.
    if (SendBatch() != kMoreBatches) {
        state_.countdown = kWindDownTicks;
        state_.state = FirmwareUpdateState::WindingDown;
    }
    return 1;
}

void FirmwareLoader::PeerClosed(int error)
{
    // The box comes with the next tick, where the timer stands still while it is open.
    if (state_.state == FirmwareUpdateState::AwaitingResponse) {
        state_.closeError = error;
        state_.state = FirmwareUpdateState::ConnectionClosed;
    }
}

int FirmwareLoader::Tick()
{
    // The countdown drops on every tick before the state is looked at. A wait of 1000 therefore
    // times out on the 1000th tick, and a wind-down of 100 ticks lasts one second.
    if (state_.countdown > 0)
        --state_.countdown;
    switch (state_.state) {
    case FirmwareUpdateState::Idle:
        return 0;
    case FirmwareUpdateState::AwaitingResponse:
        if (state_.countdown == 0) {
            const char* tag = tags_.firmwareTimeout;
            reports_.StatusAndBox(tag, "Firmware Update Response Timeout!", "FIRMWARE UPDATE RESPONSE TIMEOUT!",
                                  MB_OK | MB_ICONERROR);
            state_.state = FirmwareUpdateState::WindingDown;
        }
        break;
    case FirmwareUpdateState::ConnectionClosed:
        reports_.Box(tags_.firmwareTimeout, PeerClosedText(address_, state_.closeError), "FIRMWARE UPDATE FAILED!",
                     MB_OK | MB_ICONERROR);
        // With the countdown at zero, the next tick closes the file and the channel at once,
        // without the one-second wind-down.
        state_.countdown = 0;
        state_.state = FirmwareUpdateState::WindingDown;
        break;
    case FirmwareUpdateState::WindingDown:
        if (state_.countdown == 0) {
            reader_.InFileClose();
            channel_.Close();
            state_.state = FirmwareUpdateState::Finished;
        }
        break;
    case FirmwareUpdateState::Finished:
        // Finished is never left here, so onFinished runs on every tick until the front end calls
        // Reset and the state returns to Idle.
        if (onFinished)
            onFinished();
        break;
    }
    return 1;
}
