// Firmware load over a real connection inside the network lab, against a clock played by the
// test. Ticks that are counted are given by hand while no events run.
#include "monitor/CMonitorDlg.h"

#include "platform/core/Text.h"
#include "tests/monitor/LabPeer.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/HexImage.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>
#include <QDir>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr const char* kClockAddress = "10.77.0.41";
constexpr uint16_t kClockPort = 30998;
constexpr int kWaitMs = 10000;  // an upper bound for what must come; waits end when it has

// An image in three batches: an address record and 20 data records, 20 data records, then
// 10 data records and the end-of-file record.
struct ThreeBatchImage {
    std::vector<std::string> records;
    std::string batch[3];

    ThreeBatchImage()
    {
        const std::vector<std::string> data = HexDataImage(50, 16, 0x1000);
        records.push_back(HexRecordText(0, 4, {0x00, 0x02}));
        records.insert(records.end(), data.begin(), data.end());
        batch[0] = JoinRecords({records.begin(), records.begin() + 21});
        batch[1] = JoinRecords({records.begin() + 21, records.begin() + 41});
        batch[2] = JoinRecords({records.begin() + 41, records.end()});
    }
    size_t Size() const { return batch[0].size() + batch[1].size() + batch[2].size(); }
};

class FirmwareLab : public MonitorFixture {
protected:
    void SetUp() override
    {
        SelectClock(kClockAddress);
        MakeMonitor();
    }

    // Opens the monitor and waits for its connection.
    void Open(LabPeer& peer)
    {
        ASSERT_TRUE(peer.Listening());
        OpenMonitor();
        ASSERT_TRUE(RunUntil([&] { return peer.Connected() && Enabled(MonitorId::FirmwareLoad); }, kWaitMs, &peer));
    }

    std::string WriteImage(const std::string& name, const std::string& content)
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }

    // Presses Firmware Load and picks the file.
    void Load(const std::string& path)
    {
        services.files.answers.push_back(path);
        Click(MonitorId::FirmwareLoad);
    }

    // Reads what the monitor sent without running events (so that no timer tick passes).
    static bool PeerGets(LabPeer& peer, const std::string& expected)
    {
        PumpUntil(peer, [&] { return peer.Received().size() >= expected.size(); });
        return peer.Received() == expected;
    }
    // The same until the monitor has closed the connection.
    static bool PeerCloses(LabPeer& peer)
    {
        return PumpUntil(peer, [] { return false; });
    }
    // Pumps the peer until done() or its close, or the time-out; true when it was closed.
    static bool PumpUntil(LabPeer& peer, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            if (peer.Pump())
                return true;
            if (done() || std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The firmware load's state (the status query's is of no concern here).
    FirmwareUpdateState State() const { return dlg->FirmwareLoad().state; }
};

TEST_F(FirmwareLab, eachReplyReleasesTheNextBatchAndTheSummaryGoesToTheMainWindow)
{
    LabPeer peer(kClockAddress, kClockPort);
    Open(peer);
    const ThreeBatchImage image;
    const std::string path = WriteImage("image.hex", JoinRecords(image.records, "\r\n"));
    Load(path);

    ASSERT_EQ(services.files.requests.size(), 1u);
    const FileDialogRequest& request = services.files.requests[0].request;
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.title, "Open Input <Hex> File");
    EXPECT_EQ(request.initialName, "./DURiDav.Hex");
    EXPECT_EQ(request.filter, "Intel Hex <*.Hex>|*.Hex|All Files <*.*>|*.*||");
    EXPECT_TRUE(Logged("Input File " + path + ", HANDLE=" + std::to_string(dlg->Reader().FileHandle()) + "!"));

    ASSERT_TRUE(RunUntil([&] { return peer.Received().size() >= image.batch[0].size(); }, kWaitMs, &peer));
    EXPECT_EQ(peer.Received(), image.batch[0]);
    EXPECT_EQ(State(), FirmwareUpdateState::AwaitingResponse);
    EXPECT_EQ(link.log.back(), "Sent Load Offset=0x1140 From " + path + " Ok!");
    const size_t total = image.Size();
    EXPECT_EQ(StatusLine(), link.log.back() + "\nProgress: 896 Of " + std::to_string(total) + " Bytes Sent (" +
                                std::to_string(896 * 100 / total) + "%)");
    EXPECT_TRUE(dlg->FirmwareProgressBar()->isVisible());
    EXPECT_EQ(dlg->FirmwareProgressBar()->value(), static_cast<int>(896 * 1000 / total));

    // A single byte is reply enough.
    peer.ClearReceived();
    services.clock.Advance(20);
    ASSERT_TRUE(peer.Write("K"));
    ASSERT_TRUE(RunUntil([&] { return peer.Received().size() >= image.batch[1].size(); }, kWaitMs, &peer));
    EXPECT_EQ(peer.Received(), image.batch[1]);
    EXPECT_TRUE(Logged("Received From 10.77.0.41=K"));
    EXPECT_EQ(link.log.back(), "Sent Load Offset=0x1280 From " + path + " Ok!");

    // So is anything: its control characters show as blanks.
    peer.ClearReceived();
    services.clock.Advance(22);
    ASSERT_TRUE(peer.Write("ERR\r\n" + std::string(2040, '?')));
    ASSERT_TRUE(RunUntil([&] { return link.firmwareLoaded; }, kWaitMs, &peer));
    EXPECT_TRUE(Logged("Received From 10.77.0.41=ERR  " + std::string(2040, '?')));
    const std::string summary = "Load Offset=0x1280, Total=" + std::to_string(total) + ", Time=42 Seconds!";
    EXPECT_EQ(link.log.back(), summary);
    EXPECT_EQ(link.loadOffset, 0x1280u);
    EXPECT_EQ(link.loadTotal, static_cast<int32_t>(total));
    EXPECT_EQ(link.loadSeconds, 42);
    EXPECT_EQ(StatusLine(), summary + "\nProgress: " + std::to_string(total) + " Of " + std::to_string(total) +
                                " Bytes Sent (100%)");
    EXPECT_EQ(dlg->FirmwareProgressBar()->value(), 1000);
    EXPECT_EQ(State(), FirmwareUpdateState::WindingDown);
    ASSERT_TRUE(PeerGets(peer, image.batch[2]));

    // No reply is awaited: the wind-down closes file and connection, then the monitor.
    int ticks = 0;
    while (State() == FirmwareUpdateState::WindingDown && ticks < 200) {
        Tick();
        ++ticks;
    }
    EXPECT_LE(ticks, FirmwareLoader::kWindDownTicks);
    EXPECT_EQ(State(), FirmwareUpdateState::Finished);
    EXPECT_FALSE(dlg->Reader().IsOpen());
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
    EXPECT_TRUE(dlg->isVisible());
    Tick();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_TRUE(link.socketErrors.empty());
}

TEST_F(FirmwareLab, withoutAReplyTheLoadTimesOutAThousandTicksAfterTheBatch)
{
    LabPeer peer(kClockAddress, kClockPort);
    Open(peer);
    const ThreeBatchImage image;
    Load(WriteImage("image.HEX", JoinRecords(image.records)));
    ASSERT_TRUE(PeerGets(peer, image.batch[0]));
    for (int i = 1; i < FirmwareLoader::kResponseTicks; ++i)
        Tick();
    EXPECT_EQ(State(), FirmwareUpdateState::AwaitingResponse);
    EXPECT_TRUE(services.boxes.boxes.empty());

    Tick();
    EXPECT_EQ(link.log.back(), "Firmware Update Response Timeout!");
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "Firmware Update Response Timeout!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "FIRMWARE UPDATE RESPONSE TIMEOUT!");
    EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));
    EXPECT_EQ(State(), FirmwareUpdateState::WindingDown);
    EXPECT_TRUE(dlg->Reader().IsOpen());

    Tick();
    EXPECT_EQ(State(), FirmwareUpdateState::Finished);
    EXPECT_FALSE(dlg->Reader().IsOpen());
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
    EXPECT_TRUE(dlg->isVisible());
    Tick();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(link.firmwareLoaded);
    EXPECT_TRUE(PeerCloses(peer));  // closed, with nothing more sent
    EXPECT_EQ(peer.Received(), image.batch[0]);
}

TEST_F(FirmwareLab, firmwareLoadPressedDuringALoadClosesTheMonitor)
{
    LabPeer peer(kClockAddress, kClockPort);
    Open(peer);
    const ThreeBatchImage image;
    Load(WriteImage("image.hex", JoinRecords(image.records)));
    ASSERT_TRUE(PeerGets(peer, image.batch[0]));
    static_cast<QAbstractButton*>(dlg->Control(MonitorId::FirmwareLoad))->click();
    EXPECT_EQ(services.files.requests.size(), 1u);  // no second dialog
    EXPECT_EQ(link.log.back(), "Firmware Update Active, Exit Monitor!");
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "Firmware Update Active, Exit Monitor!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "FIRMWARE UPDATE ACTIVE!");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->Reader().IsOpen());
    EXPECT_EQ(dlg->Connection().openFlag, 0u);
    EXPECT_TRUE(PeerCloses(peer));
    EXPECT_EQ(peer.Received(), image.batch[0]);
}

TEST_F(FirmwareLab, replyAfterTheLastBatchIsUnexpectedAndTheMonitorStillClosesOnTime)
{
    LabPeer peer(kClockAddress, kClockPort);
    Open(peer);
    const std::vector<std::string> records = HexDataImage(3, 16);
    Load(WriteImage("small.hex", JoinRecords(records)));
    EXPECT_EQ(State(), FirmwareUpdateState::WindingDown);  // one batch: nothing to wait for
    EXPECT_TRUE(link.firmwareLoaded);
    ASSERT_TRUE(PeerGets(peer, JoinRecords(records)));

    ASSERT_TRUE(peer.Write("late"));
    ASSERT_TRUE(RunUntil([&] { return !services.boxes.boxes.empty(); }, kWaitMs, &peer));
    EXPECT_EQ(link.log.back(), "UnExpected Receive From 10.77.0.41!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "UNEXPECTED RECEIVE!");
    EXPECT_EQ(State(), FirmwareUpdateState::WindingDown);
    int ticks = 0;
    while (dlg->isVisible() && ticks < 200) {
        Tick();
        ++ticks;
    }
    EXPECT_LE(ticks, FirmwareLoader::kWindDownTicks + 1);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(services.boxes.boxes.size(), 1u);
}

TEST_F(FirmwareLab, fileThatFailsAnywhereIsRefusedBeforeAnythingIsSent)
{
    std::vector<std::string> lastBad = ThreeBatchImage().records;
    lastBad[48].back() = lastBad[48].back() == '0' ? '1' : '0';
    std::vector<std::string> noEnd = ThreeBatchImage().records;
    noEnd.pop_back();
    std::vector<std::string> tooLong = ThreeBatchImage().records;
    tooLong.insert(tooLong.begin() + 30, HexRecordText(0x4000, 0, PatternBytes(255, 4)));
    std::string binary;
    for (uint8_t b : PatternBytes(4096, 7))
        binary += static_cast<char>(b);
    using Boxes = std::vector<std::pair<std::string, std::string>>;
    const Boxes read{{"Read Firmware .HEX Record Failed!", "READ HEX RECORD FAIL!"},
                     {"Firmware Update Failed!", "FIRMWARE UPDATE FAILED!"}};
    const Boxes input{{"Input HEX Fail Failed!", "INPUT HEX FILE FAILED!"}};

    const struct {
        const char* name;
        std::string file;
        std::string content;
        std::string readerReport;
        Boxes boxes;
    } cases[] = {
        {"checksum in the last batch", "a.hex", JoinRecords(lastBad), "Record SumCheck Fail!", read},
        {"no end-of-file record", "b.hex", JoinRecords(noEnd), "Failed To Find Record Mark!", read},
        {"length 255", "c.hex", JoinRecords(tooLong), "Length Field Too Large For Buffer!", read},
        {"binary", "d.hex", binary, "", read},
        {"not a HEX name", "e.bin", JoinRecords(ThreeBatchImage().records), "Input File Not HEX!", input},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LabPeer peer(kClockAddress, kClockPort);
        Open(peer);
        services.boxes.boxes.clear();
        link.log.clear();
        Load(WriteImage(c.file, c.content));
        Boxes boxes;
        for (const auto& box : services.boxes.boxes)
            boxes.emplace_back(box.text, box.caption);
        EXPECT_EQ(boxes, c.boxes);
        if (!c.readerReport.empty()) {
            EXPECT_TRUE(Logged(c.readerReport));
        }
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(dlg->Reader().IsOpen());
        EXPECT_FALSE(link.firmwareLoaded);
        ASSERT_TRUE(RunUntil([&] { return peer.Pump(); }, kWaitMs, &peer));  // closed
        EXPECT_EQ(peer.Received(), "");
    }
}

TEST_F(FirmwareLab, missingFileReportsTheErrorCode)
{
    LabPeer peer(kClockAddress, kClockPort);
    Open(peer);
    Load(Bytes(QDir::currentPath()) + "/missing.hex");
    EXPECT_TRUE(Logged("Open Input File Fail INVALID_HANDLE_VALUE, ErrorCode=0x00000002!"));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"INPUT HEX FILE FAILED!"}));
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(FirmwareLab, cancelledDialogStartsNothing)
{
    LabPeer peer(kClockAddress, kClockPort);
    Open(peer);
    static_cast<QAbstractButton*>(dlg->Control(MonitorId::FirmwareLoad))->click();
    EXPECT_EQ(services.files.requests.size(), 1u);
    EXPECT_EQ(State(), FirmwareUpdateState::Idle);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->FirmwareProgressBar()->isVisible());
    dlg->reject();
}

}  // namespace

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
