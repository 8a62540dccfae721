// Firmware load and configuration dump and load from the monitor to qvclock-sim inside the
// network lab.
#include "monitor/CMonitorDlg.h"

#include "platform/widgets/MessageBoxes.h"
#include "platform/core/Text.h"
#include "platform/core/WindowTimer.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/HexImage.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Waits poll events and return as soon as their condition holds, so this only caps how long a
// failing wait takes.
constexpr int kWaitMs = 10000;  // an upper bound for what must come; waits end when it has

// Runs the simulator as a process alongside the monitor. Open starts it and opens the monitor on
// clock 1; tests then drive the monitor and check its results against the simulator's log and the
// files it writes.
class TransferOnSim : public MonitorFixture {
protected:
    // Starts the simulator with one clock (and its faults) and opens the monitor on it.
    void Open(const std::vector<std::string>& faults = {})
    {
        // One clock with a fixed seed, so clock 1's address and identity are the same on every
        // run. The simulator keeps loaded images under the firmware directory and restarts a clock
        // 300 ms after a load.
        std::vector<std::string> args{"--clocks", "1", "--seed", "1", "--firmware-dir", FirmwareDir(),
                                      "--restart-ms", "300"};
        // Each fault is aimed at clock 1: Open({"fwclose:2"}) adds "--fault", "1=fwclose:2".
        for (const std::string& f : faults) {
            args.push_back("--fault");
            args.push_back("1=" + f);
        }
        ASSERT_TRUE(sim.Start(args));
        // Clock 1 of --seed 1.
        SelectClock(SimClockAddress(1));
        // Set before MakeMonitor so the monitor is built on this device.
        link.device.ProductName = "ZEVuzUradaz";
        link.device.ProductType = "ZIZIZAduza";
        link.device.MacAddr = "02:4D:01:00:00:01";
        link.device.SerialNum = "001000001";
        link.device.DevName = "Clock-0001";
        MakeMonitor();
        OpenMonitor();
        // The monitor is ready once FirmwareLoad is enabled. Like every ASSERT in a helper, a
        // failure here only leaves Open; the looping test wraps Open in ASSERT_NO_FATAL_FAILURE
        // for that reason.
        ASSERT_TRUE(RunEventsUntil([&] { return Enabled(MonitorId::FirmwareLoad); }, kWaitMs));
    }

    std::string FirmwareDir() const { return sim.Directory() + "/firmware"; }
    std::string File(const std::string& name) const { return sim.Directory() + "/" + name; }
    void PressFirmwareLoad(const std::string& path)
    {
        services.files.answers.push_back(path);
        Click(MonitorId::FirmwareLoad);
    }
    // Counts TCP entries in the simulator's log whose payload begins with ':', the start of an
    // Intel HEX record.
    size_t BatchesSeenBySim() const
    {
        return sim.CountLog(
            [](const SimLogEntry& e) { return e.proto == "tcp" && !e.bytes.empty() && e.bytes[0] == ':'; });
    }
    // A binary image and its Intel HEX form as objcopy writes it, at address 0 or moved.
    std::string MakeObjcopyImage(size_t bytes, std::string& binary, const std::string& moveTo = "")
    {
        // The pattern is fixed by its seed, 11, so `binary` is the exact content the clock must
        // end up with.
        binary.clear();
        for (uint8_t b : PatternBytes(bytes, 11))
            binary += static_cast<char>(b);
        WriteFile(File("image.bin"), binary);
        std::vector<std::string> command{"objcopy", "-I", "binary", "-O", "ihex"};
        // For example, moveTo "0x08000000" adds "--change-addresses 0x08000000", so the records
        // carry flash addresses.
        if (!moveTo.empty())
            command.insert(command.end(), {"--change-addresses", moveTo});
        command.insert(command.end(), {File("image.bin"), File("image.hex")});
        const ProgramResult made = RunProgram(command, std::chrono::seconds(30));
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; the path is returned even when objcopy failed.
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return File("image.hex");
    }

    // Loads the image and compares what the clock kept with the binary.
    void LoadAndCompare(size_t bytes, const std::string& moveTo, const std::string& mark);

    SimProcess sim;
};

TEST_F(TransferOnSim, objcopyImageLoadsAndTheClockKeepsExactlyTheBinary)
{
    Open();
    // Moved into flash, objcopy writes extended linear address records (type 04) and a start
    // linear address record (type 05), which is not sent; at address 0 extended segment
    // address records (type 02).
    const struct {
        size_t bytes;
        const char* moveTo;
        const char* mark;
    } images[] = {{200 * 1024, "0x08000000", ":0400000508000000EF\r\n"}, {100 * 1024, "", ":020000021000EC\r\n"}};
    // Zero means no listener has been seen yet. The first image needs no restart wait because the
    // dialog is still open.
    unsigned long listener = 0;
    for (const auto& image : images) {
        SCOPED_TRACE(image.moveTo);
        // The previous load closed the monitor, so the test waits for the restarted clock and then
        // shows the dialog again.
        if (!dlg->isVisible()) {
            link.firmwareLoaded = false;
            // The clock restarts into its new image (and listens on a new socket) before it
            // takes the next.
            EXPECT_TRUE(RunEventsUntil(
                [&] {
                    const unsigned long now = ListenerInode(SimClockAddress(1), 30998);
                    return now != 0 && now != listener;
                },
                kWaitMs));
            dlg->show();
            ASSERT_TRUE(RunEventsUntil([&] { return dlg->Control(MonitorId::FirmwareLoad)->isEnabled(); }, kWaitMs));
        }
        // Kept so the next round can tell that the clock restarted, from a different socket inode.
        listener = ListenerInode(SimClockAddress(1), 30998);
        ASSERT_NE(listener, 0u) << "the clock listens";
        LoadAndCompare(image.bytes, image.moveTo, image.mark);
    }
}

void TransferOnSim::LoadAndCompare(size_t bytes, const std::string& moveTo, const std::string& mark)
{
    std::string binary;
    const std::string hex = MakeObjcopyImage(bytes, binary, moveTo);
    const std::string hexText = ReadFile(hex);
    ASSERT_NE(hexText.find(mark), std::string::npos) << "objcopy wrote no " << mark;

    PressFirmwareLoad(hex);
    // A longer wait than kWaitMs, because a 200 KiB image goes out batch by batch.
    ASSERT_TRUE(RunEventsUntil([&] { return !dlg->isVisible(); }, 120000));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(link.firmwareLoaded);
    // Every record but the start address went out once, with a line feed for objcopy's CR LF.
    size_t sent = 0;
    std::istringstream lines(hexText);
    // getline drops the LF but keeps the CR, so line.size() is the record plus one. For example,
    // ":020000021000EC\r" counts 16, the 15-character record plus its line feed. Characters 7 and
    // 8 hold the record type.
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(7, 2, "05") != 0)
            sent += line.size();  // the CR counts for the line feed
    }
    EXPECT_EQ(static_cast<size_t>(link.loadTotal), sent);
    // Rebuilt from the values the monitor reported, so this checks the wording and format of the
    // summary line, not the numbers.
    char summary[128];
    std::snprintf(summary, sizeof summary, "Load Offset=0x%04x, Total=%d, Time=%d Seconds!", link.loadOffset,
                  link.loadTotal, static_cast<int>(link.loadSeconds));
    EXPECT_TRUE(Logged(summary)) << summary;

    const std::string kept = FirmwareDir() + "/clock1.hex";
    ASSERT_TRUE(std::filesystem::exists(kept));
    // The clock's stored HEX file is converted back to binary and must match the original byte for
    // byte.
    const ProgramResult back =
        RunProgram({"objcopy", "-I", "ihex", "-O", "binary", kept, File("back.bin")}, std::chrono::seconds(30));
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_TRUE(ReadFile(File("back.bin")) == binary) << "the clock's image differs from the binary";
    EXPECT_EQ(ReadFile(kept).find(":04000005"), std::string::npos);
    // Removed so the next image's existence check sees only the file that load writes.
    std::filesystem::remove(kept);
}

TEST_F(TransferOnSim, clockThatNeverAcknowledgesTakesTheTimeOutPath)
{
    Open({"nofwreply"});
    std::string binary;
    PressFirmwareLoad(MakeObjcopyImage(4096, binary));
    ASSERT_EQ(dlg->FirmwareLoad().state, FirmwareUpdateState::AwaitingResponse);
    // Waits until the first batch has reached the simulator, then ticks the dialog past the
    // response time-out, stopping as soon as it closes.
    sim.WaitForLog([](const SimLogEntry& e) { return e.proto == "tcp"; }, 1);
    for (int i = 0; i < FirmwareLoader::kResponseTicks + 2 && dlg->isVisible(); ++i)
        Tick();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{
                           {"Firmware Update Response Timeout!", "FIRMWARE UPDATE RESPONSE TIMEOUT!"}}));
    EXPECT_FALSE(link.firmwareLoaded);
    // Only the first batch went out, because the clock never acknowledged it.
    EXPECT_EQ(BatchesSeenBySim(), 1u);
}

TEST_F(TransferOnSim, secondFirmwareLoadDuringALoadClosesTheMonitor)
{
    Open();
    std::string binary;
    const std::string hex = MakeObjcopyImage(4096, binary);
    PressFirmwareLoad(hex);
    PressFirmwareLoad(hex);
    EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{
                           {"Firmware Update Active, Exit Monitor!", "FIRMWARE UPDATE ACTIVE!"}}));
    EXPECT_FALSE(dlg->isVisible());
    // The second press closed the monitor without asking for another file.
    EXPECT_EQ(services.files.requests.size(), 1u);
    EXPECT_FALSE(link.firmwareLoaded);
}

TEST_F(TransferOnSim, dumpThenLoadOfTheSameFileIsConfirmedAndAnEditedFileChangesTheClock)
{
    Open();
    const std::string path = File("ZORUvuzeVod.Txt");
    services.files.answers.push_back(path);
    dlg->OnClickedConfigdump();
    EXPECT_EQ(link.log.back(), "Configuration Dump OK!");
    const std::string dump = ReadFile(path);
    EXPECT_EQ(dump.rfind("<XML>\n<PacketType>ConfigurationDump</PacketType>\n", 0), 0u);
    EXPECT_NE(dump.find("<Colon>On</Colon>\n"), std::string::npos);

    services.files.answers.push_back(path);
    dlg->OnClickedConfigload();
    EXPECT_EQ(link.log.back(), "Load Configuration Confirmed!");

    std::string edited = dump;
    // 17 is the length of "<Colon>On</Colon>", which is replaced by the Flash form.
    edited.replace(edited.find("<Colon>On</Colon>"), 17, "<Colon>Flash</Colon>");
    WriteFile(path, edited);
    services.files.answers.push_back(path);
    dlg->OnClickedConfigload();
    EXPECT_EQ(link.log.back(), "Load Configuration Confirmed!");
    services.files.answers.push_back(File("again.Txt"));
    dlg->OnClickedConfigdump();
    // A fresh dump returning the edited file byte for byte shows the clock took the change.
    EXPECT_EQ(ReadFile(File("again.Txt")), edited);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TransferOnSim, rejectedLoadShowsTheRejection)
{
    Open({"reject"});
    const std::string path = File("c.Txt");
    services.files.answers.push_back(path);
    dlg->OnClickedConfigdump();
    services.files.answers.push_back(path);
    dlg->OnClickedConfigload();
    EXPECT_EQ(link.log.back(), "Load Configuration Command Rejected!");
    EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{
                           {"Load Configuration Rejected!", "LOAD CONFIGUIRATION ERROR!"}}));
}

TEST_F(TransferOnSim, answersFromAForeignAddressAreIgnored)
{
    Open({"foreign"});
    const std::string path = File("c.Txt");
    services.files.answers.push_back(path);
    dlg->OnClickedConfigdump();
    const std::string dump = ReadFile(path);
    EXPECT_NE(dump.find("<DevName>Clock-0001</DevName>"), std::string::npos);
    EXPECT_EQ(dump.find("FOREIGN"), std::string::npos);
    services.files.answers.push_back(path);
    dlg->OnClickedConfigload();  // the foreign copy is a Rejection
    EXPECT_EQ(link.log.back(), "Load Configuration Confirmed!");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TransferOnSim, silentClockGivesAFailedReceiveAndNoFile)
{
    Open({"silent"});
    services.files.answers.push_back(File("none.Txt"));
    dlg->OnClickedConfigdump();
    EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{{"recvfrom() Failed!", "SOCKET ERROR!"}}));
    // The dump file is created only after a reply arrives, so a silent clock leaves no file.
    EXPECT_FALSE(std::filesystem::exists(File("none.Txt")));
}

TEST_F(TransferOnSim, clockThatEndsTheConnectionMidLoadEndsTheLoadAtOnceWithItsFailureBox)
{
    const struct {
        const char* fault;
        const char* text;
    } cases[] = {{"fwclose:2", "Connection Closed By 10.77.0.11!"}, {"fwreset:1", "Connection Reset By 10.77.0.11!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // From the second case on, the previous dialog and simulator are torn down and the records
        // cleared before the next start.
        if (sim.Running()) {
            dlg->reject();
            sim.Stop();
            services.boxes.boxes.clear();
            link.log.clear();
        }
        ASSERT_NO_FATAL_FAILURE(Open({c.fault}));
        // Ticks are given by hand from here: the time-out's countdown never runs by itself.
        dlg->findChild<WindowTimer*>()->Stop();
        std::string binary;
        PressFirmwareLoad(MakeObjcopyImage(4096, binary));
        ASSERT_EQ(dlg->FirmwareLoad().state, FirmwareUpdateState::AwaitingResponse);

        // The close or reset is seen before any tick. The status line shows it, the connection is
        // closed, and no box is shown yet.
        ASSERT_TRUE(RunEventsUntil([&] { return Logged(c.text); }, kWaitMs));
        EXPECT_EQ(Bytes(static_cast<QLabel*>(dlg->Control(MonitorId::Status))->text()), c.text);
        EXPECT_EQ(dlg->Connection().openFlag, 0u);
        EXPECT_EQ(dlg->FirmwareLoad().state, FirmwareUpdateState::ConnectionClosed);
        EXPECT_TRUE(Boxes().empty());

        // As after a time-out: the box, then the wind-down, then the monitor closes.
        Tick();
        EXPECT_EQ(Boxes(), (std::vector<std::pair<std::string, std::string>>{{c.text, "FIRMWARE UPDATE FAILED!"}}));
        EXPECT_EQ(services.boxes.boxes.back().flags, unsigned(MB_OK | MB_ICONERROR));
        EXPECT_EQ(dlg->FirmwareLoad().state, FirmwareUpdateState::WindingDown);
        Tick();
        EXPECT_EQ(dlg->FirmwareLoad().state, FirmwareUpdateState::Finished);
        EXPECT_FALSE(dlg->Reader().IsOpen());
        Tick();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(link.firmwareLoaded);
        // The connection's end is reported through this path, not through the socket error list.
        EXPECT_TRUE(link.socketErrors.empty());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
