// Firmware load from an Intel HEX file: batches of whole records over the TCP connection,
// each released by the clock's reply.
#include "monitor/CMonitorDlg.h"

#include "monitor/MainWindowLink.h"
#include "platform/DialogUnits.h"
#include "platform/FileDialogs.h"
#include "platform/HostClock.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "protocol/FormatText.h"
#include "protocol/TextParsers.h"

#include <QLabel>
#include <QProgressBar>

namespace {

// DoFirmwareLoad: a batch went out and more follow (the other results are Sent and SendFailed).
constexpr unsigned kMoreBatches = 1;
// One byte of the receive buffer is kept for the terminator.
constexpr int kReplyReceiveMax = 2047;

constexpr const char* kHexFileName = "./DURiDav.Hex";
constexpr const char* kHexFileFilter = "Intel Hex <*.Hex>|*.Hex|All Files <*.*>|*.*||";
constexpr const char* kReadRecordFailed = "Read Firmware .HEX Record Failed!";
constexpr const char* kUpdateFailed = "Firmware Update Failed!";

}  // namespace

void CMonitorDlg::CreateFirmwareProgress()
{
    const DialogUnits du(font());
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("firmwareProgress"));
    progress_->setTextVisible(true);
    du.Place(progress_, 7, 401, 258, 10);
    progress_->hide();
}

void CMonitorDlg::ResetFirmwareLoad()
{
    firmware_.state = FirmwareUpdateState::Idle;
    firmware_.countdown = 0;
    firmware_.pendingLength = 0;
    firmware_.sentChars = 0;
    firmware_.image = {};
    progress_->hide();
    progress_->reset();
}

void CMonitorDlg::ShowFirmwareProgress()
{
    const size_t total = firmware_.image.sentChars;
    const size_t sent = firmware_.sentChars;
    const unsigned percent = total == 0 ? 100u : static_cast<unsigned>(sent * 100 / total);
    // Below the last report, on the screen only: the log keeps the reports as they are.
    model_.statusText += Format("\nProgress: %zu Of %zu Bytes Sent (%u%%)", sent, total, percent);
    statusLabel_->setText(Latin1(model_.statusText));
    // A bar counts in int: scaled to thousandths of the image.
    progress_->setRange(0, 1000);
    progress_->setValue(total == 0 ? 1000 : static_cast<int>(sent * 1000 / total));
    progress_->setFormat(QStringLiteral("%1 %").arg(percent));
    progress_->show();
}

void CMonitorDlg::OnFirmwareLoad()
{
    const char* tag = "<CMonitorDlg::OnFirmwareLoad()> ";
    status_.periodic = false;
    if (firmware_.state != FirmwareUpdateState::Idle) {
        ReportStatus(tag, "Firmware Update Active, Exit Monitor!");
        ReportBox(tag, "Firmware Update Active, Exit Monitor!", "FIRMWARE UPDATE ACTIVE!", MB_OK | MB_ICONERROR);
        reader_.InFileClose();
        CloseMonitor();
        return;
    }
    if (send_.openFlag == 0)
        ConnectClock();

    FileDialogRequest request;
    request.title = "Open Input <Hex> File";
    request.initialName = kHexFileName;
    request.filter = kHexFileFilter;
    std::string path;
    if (!services_.files.Choose(this, request, path))
        return;
    reader_.SetReport([this](const std::string& sourceTag, const std::string& text) { ReportStatus(sourceTag, text); });
    reader_.SetInputPath(path);

    const auto fail = [&](const char* text, const char* caption) {
        ReportBox(tag, text, caption, MB_OK | MB_ICONERROR);
        reader_.InFileClose();
        CloseMonitor();
    };
    if (reader_.OpenInputFile() != kResultOk || reader_.InFileHex() != 1 || reader_.InFileBOF() != kResultOk) {
        fail("Input HEX Fail Failed!", "INPUT HEX FILE FAILED!");
        return;
    }
    // The whole image is read before any of it goes out: a file that fails part-way would
    // leave the clock holding part of an image.
    FirmwareImageSummary image;
    if (!CheckFirmwareImage(reader_, image)) {
        ReportStatus(tag, kReadRecordFailed);
        ReportBox(tag, kReadRecordFailed, "READ HEX RECORD FAIL!", MB_OK | MB_ICONERROR);
        fail(kUpdateFailed, "FIRMWARE UPDATE FAILED!");
        return;
    }
    if (reader_.InFileBOF() != kResultOk) {
        fail("Input HEX Fail Failed!", "INPUT HEX FILE FAILED!");
        return;
    }
    ReportStatus(tag, Format("Input File %s, HANDLE=%d!", reader_.InputPath(), reader_.FileHandle()));

    firmware_.startTime = services_.clock.NowSeconds();
    send_.byteCounter = 0;
    send_.total = 0;
    send_.sent = 0;
    firmware_.pendingLength = 0;
    firmware_.loadOffset = 0;
    firmware_.image = image;
    firmware_.sentChars = 0;

    switch (DoFirmwareLoad()) {
    case kMoreBatches:
        break;
    case Sent:  // the whole image fitted into the first batch
        firmware_.countdown = kWindDownTicks;
        firmware_.state = FirmwareUpdateState::WindingDown;
        break;
    default:
        fail(kUpdateFailed, "FIRMWARE UPDATE FAILED!");
        break;
    }
}

unsigned CMonitorDlg::DoFirmwareLoad()
{
    const char* tag = "<CMonitorDlg::DoFirmwareLoad()> ";
    FirmwareBatch& batch = firmware_.batch;
    if (firmware_.pendingLength == 0) {
        if (BuildFirmwareBatch(reader_, batch) != BatchResult::Built) {
            ReportStatus(tag, kReadRecordFailed);
            ReportBox(tag, kReadRecordFailed, "READ HEX RECORD FAIL!", MB_OK | MB_ICONERROR);
            reader_.InFileClose();
            return SendFailed;
        }
        firmware_.pendingLength = batch.length;
    }
    firmware_.countdown = kFirmwareResponseTicks;
    firmware_.state = FirmwareUpdateState::AwaitingResponse;
    switch (SocketSend(std::string(batch.Text()))) {
    case Sent:
        break;
    case WouldBlock:
        ReportStatus(tag, "Send WOULDBLOCK Fail!");
        ReportBox(tag, "Send WOULDBLOCK Fail!", "SEND WOULDBLOCK FAIL!", MB_OK | MB_ICONERROR);
        return SendFailed;
    default:
        return SendFailed;  // reported by SocketSend
    }
    firmware_.pendingLength = 0;
    firmware_.sentChars += batch.length;
    if (batch.IsLast()) {
        firmware_.elapsed = services_.clock.NowSeconds() - firmware_.startTime;
        ReportStatus(tag, Format("Load Offset=0x%04x, Total=%d, Time=%d Seconds!", firmware_.loadOffset,
                                 send_.byteCounter, static_cast<int>(firmware_.elapsed)));
        mainWindow_.SetFirmwareLoaded(firmware_.loadOffset, send_.byteCounter, firmware_.elapsed);
        ShowFirmwareProgress();
        return Sent;
    }
    // The record that ended the batch: data moves the load offset, an address record does not.
    if (batch.lastType == kHexDataRecord)
        firmware_.loadOffset = batch.lastAddress;
    ReportStatus(tag, Format("Sent Load Offset=0x%04x From %s Ok!", batch.lastAddress, reader_.InputPath()));
    ShowFirmwareProgress();
    return kMoreBatches;
}

int CMonitorDlg::FUReceiveN()
{
    const char* tag = "<CMonitorDlg::FUReceiveN()> ";
    switch (firmware_.state) {
    case FirmwareUpdateState::Idle:
        return 0;
    case FirmwareUpdateState::AwaitingResponse:
        break;
    case FirmwareUpdateState::ConnectionClosed:
        return 1;  // the connection is gone: nothing to read
    case FirmwareUpdateState::WindingDown:
    case FirmwareUpdateState::Finished: {
        // Nothing is read: what the clock sent goes with the connection.
        const std::string text = "UnExpected Receive From " + model_.deviceAddress + "!";
        ReportStatus(tag, text);
        firmware_.state = FirmwareUpdateState::WindingDown;
        ReportBox(tag, text, "UNEXPECTED RECEIVE!", MB_OK | MB_ICONERROR);
        return 1;
    }
    }

    char buffer[kReplyReceiveMax + 1];
    const int n = socket_.Receive(buffer, kReplyReceiveMax, 0);
    if (n <= 0) {
        ReportStatus(tag, "Error Receiving HEX Load Response!");
        // The countdown runs on: the load winds down even while the box is open.
        firmware_.state = FirmwareUpdateState::WindingDown;
        ReportBox(tag, "Error Receiving HEX Load Response!", "HEX LOAD RESPONSE RECIEVE ERROR", MB_OK | MB_ICONERROR);
        return 1;
    }
    buffer[n] = '\0';
    BlankControlChars(buffer);
    ReportStatus(tag, "Received From " + model_.deviceAddress + "=" + buffer);
    // Any reply acknowledges the batch.
    if (DoFirmwareLoad() != kMoreBatches) {
        firmware_.countdown = kWindDownTicks;
        firmware_.state = FirmwareUpdateState::WindingDown;
    }
    return 1;
}

int CMonitorDlg::FUTime()
{
    if (firmware_.countdown > 0)
        --firmware_.countdown;
    switch (firmware_.state) {
    case FirmwareUpdateState::Idle:
        return 0;
    case FirmwareUpdateState::AwaitingResponse:
        if (firmware_.countdown == 0) {
            const char* tag = "<CMonitorDlg::FUTime()> ";
            ReportStatus(tag, "Firmware Update Response Timeout!");
            ReportBox(tag, "Firmware Update Response Timeout!", "FIRMWARE UPDATE RESPONSE TIMEOUT!",
                      MB_OK | MB_ICONERROR);
            firmware_.state = FirmwareUpdateState::WindingDown;
        }
        break;
    case FirmwareUpdateState::ConnectionClosed:
        ReportBox("<CMonitorDlg::FUTime()> ", PeerClosedText(model_.deviceAddress, firmware_.closeError),
                  "FIRMWARE UPDATE FAILED!", MB_OK | MB_ICONERROR);
        firmware_.countdown = 0;
        firmware_.state = FirmwareUpdateState::WindingDown;
        break;
    case FirmwareUpdateState::WindingDown:
        if (firmware_.countdown == 0) {
            reader_.InFileClose();
            CloseConnection();
            firmware_.state = FirmwareUpdateState::Finished;
        }
        break;
    case FirmwareUpdateState::Finished:
        CloseMonitor();
        break;
    }
    return 1;
}
