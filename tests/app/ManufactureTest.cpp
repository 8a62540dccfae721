// The manufacturing test's start, its connect and its configuration file checks, offscreen
// and without a network: every send and connect of these tests fails or is recorded.
#include "app/Log.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/core/WindowTimer.h"
#include "tests/app/MainWindowTestSupport.h"

#include <QPushButton>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

using W = REReVurudovIva;
using Step = ManufactureStep;

// Clock builds the device record that a scan answer would carry. Only the address and the command
// port vary, and one test changes ProductType on a copy to get a device the run does not accept.
DeviceRecord Clock(const std::string& ip, const std::string& port = "30998")
{
    DeviceRecord r;
    r.PacketType = "Response";
    r.ProductName = "ZEVuzUradaz";
    r.ProductType = "ZIZIZAduza";
    r.MacAddr = "02:4D:01:00:00:01";
    r.SerialNum = "001000001";
    r.IPAddr = ip;
    r.CMDPort = port;
    r.DevName = "Clock-0001";
    r.FirmWareVer = "2.14";
    return r;
}

// A connect that records the port it was asked for (0 for a connect that was no IPv4 one)
// into `connects`, and is under way.
std::function<int(int, const sockaddr*, socklen_t)> RecordConnect(std::vector<unsigned>& connects)
{
    // The port is read only when the address is at least a sockaddr_in and its family is AF_INET,
    // and ntohs turns it from network order into 30998. Returning -1 with errno set to EINPROGRESS
    // models a non-blocking connect that is still under way, so the run keeps waiting and never
    // sees it complete.
    return [&connects](int, const sockaddr* address, socklen_t length) {
        unsigned port = 0;
        if (length >= sizeof(sockaddr_in) && address->sa_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
        connects.push_back(port);
        errno = EINPROGRESS;
        return -1;
    };
}

// A send that records what it took into `sends`; the first takes only 10 bytes of its packet.
std::function<ssize_t(int, const void*, size_t, int)> SendTenBytesFirst(std::vector<std::string>& sends)
{
    return [&sends](int, const void* data, size_t length, int) {
        // Only the first call is capped. A 48-byte packet first gives 10 bytes and leaves 38, and
        // every later call takes its whole length. Because of this, a resend of an old remainder
        // shows up as a separate recorded send.
        const size_t taken = sends.empty() ? std::min<size_t>(length, 10) : length;
        sends.emplace_back(static_cast<const char*>(data), taken);
        return static_cast<ssize_t>(taken);
    };
}

// The settings lines of a dump each end in a line feed. FileOfSize pads inside the last of them,
// FirmWareVer.
const std::string kItems =
    "<Intensity>08</Intensity>\n<Colon>On</Colon>\n<Format>24</Format>\n<TZ>UTC-05:00</TZ>\n"
    "<DSTOF>01:00</DSTOF>\n<DSTBE>M3.2.0/02:00:00,M11.1.0/02:00:00</DSTBE>\n<NTPUpdate>True</NTPUpdate>\n"
    "<NTPInterval>24</NTPInterval>\n<NTPIP>0.0.0.0</NTPIP>\n<NTPURL>pool.ntp.org</NTPURL>\n"
    "<NTPEpoch>01/01/1990</NTPEpoch>\n<FirmWareVer>2.14</FirmWareVer>\n";
// The header up to Sequence. The "no Sequence" case replaces it with just the packet type and must
// then be refused.
const std::string kHead =
    "<XML>\n<PacketType>ConfigurationDump</PacketType>\n<ProductName>ZEVuzUradaz</ProductName>\n"
    "<ProductType>ZIZIZAduza</ProductType>\n<DevName>Clock-0001</DevName>\n<MacAddr>02:4D:01:00:00:01</MacAddr>\n"
    "<SerialNum>001000001</SerialNum>\n<Sequence>1</Sequence>\n";

// A loadable file padded with blanks in its last item to exactly `size` bytes.
std::string FileOfSize(size_t size)
{
    // The padding is size minus the unpadded length, placed before "</FirmWareVer>", so 2047 gives
    // a 2047-byte file. The size must be at least the unpadded length, because the subtraction is
    // unsigned.
    const std::string shortest = kHead + kItems + "</XML>\n";
    std::string padded = kHead + kItems;
    padded.insert(padded.find("</FirmWareVer>"), std::string(size - shortest.size(), ' '));
    return padded + "</XML>\n";
}

class ManufactureTest : public MainWindowFixture {
protected:
    // Unsetting QV_MANUFACTURING keeps a station run by one test from carrying over into the next
    // fixture's window.
    ~ManufactureTest() override { ::unsetenv("QV_MANUFACTURING"); }

    // A window whose list holds one device, selected; the test ticks it itself.
    W& WindowWithDevice(const DeviceRecord& device)
    {
        W& w = InitialisedWindow();
        // With the main timer stopped, only the test's own Tick calls advance the run, so tick
        // counts are exact.
        w.MainTimer().Stop();
        w.AddDevice(device);
        w.FillDeviceRows();
        return w;
    }
    void WriteConfiguration(const std::string& bytes)
    {
        // The file is written in binary and truncated, so NULs and 0xff bytes reach the
        // configuration file unchanged and any earlier content is gone.
        std::ofstream(dir_.Path() / "ZORUvuzeVod.Txt", std::ios::binary | std::ios::trunc) << bytes;
    }
    bool Enabled(int id) { return Window().findChild<QPushButton*>(ControlName(id))->isEnabled(); }
};

TEST_F(ManufactureTest, buttonStartsARunOnlyOnASelectedClock)
{
    W& w = InitialisedWindow();
    // With an empty list, the run stays Idle and the status is left as "Ready!".
    w.OnManufacturing();
    EXPECT_EQ(w.Manufacturing().step, Step::Idle);
    EXPECT_EQ(Status(), "Ready!") << "no selection: nothing reported";

    DeviceRecord other = Clock("10.77.0.11");
    other.ProductType = "ZIZIZAbell";
    w.AddDevice(other);
    w.FillDeviceRows();
    w.OnManufacturing();
    EXPECT_EQ(w.Manufacturing().step, Step::Idle);
    EXPECT_EQ(Status(), "Unknown Device!");

    w.AddDevice(Clock("10.77.0.12"));
    w.FillDeviceRows();
    // The countdown is preset to 17 to show that starting a run does not reset it. The start only
    // enters ConfirmLabel, so no box is shown yet.
    w.Manufacturing().countdown = 17;
    w.OnManufacturing();
    EXPECT_EQ(w.Manufacturing().step, Step::ConfirmLabel);
    EXPECT_EQ(w.Manufacturing().countdown, 17) << "the countdown is left as it was";
    EXPECT_EQ(w.SelectedDevice.IPAddr, "10.77.0.12");
    EXPECT_TRUE(services_.boxes.boxes.empty());
}

TEST_F(ManufactureTest, buttonIsEnabledAfterEveryScanOnlyOnAFactoryStation)
{
    // The window is destroyed before each pass, so the new window reads QV_MANUFACTURING as set,
    // or not set, for that pass.
    for (const bool station : {false, true}) {
        SCOPED_TRACE(station);
        DestroyWindow();
        if (station)
            ::setenv("QV_MANUFACTURING", "1", 1);
        W& w = InitialisedWindow();
        EXPECT_FALSE(Enabled(W::IDC_MANUFACTURING)) << "disabled at start";
        w.OnButtonScan();  // its send fails here; the scan still ends
        // ProcessUntil runs events until the scan has ended or 10000 has passed. The scan must end
        // even though its send failed.
        ASSERT_TRUE(ProcessUntil([&] { return !w.ScanRunning(); }, 10000));
        EXPECT_TRUE(Enabled(W::IDC_SCAN));
        EXPECT_EQ(Enabled(W::IDC_MANUFACTURING), station);
    }
}

TEST_F(ManufactureTest, runningSequenceTicksOncePerPeriod)
{
    W& w = InitialisedWindow();
    w.AddDevice(Clock("10.77.0.11"));
    w.FillDeviceRows();
    // One idle tick re-arms the timer with an interval longer than 10, which the start of a run
    // must shorten again.
    w.OnTimer(W::kMainTimerId);
    ASSERT_GT(w.MainTimer().IntervalMs(), 10) << "idle: armed for several ticks";
    w.OnManufacturing();
    EXPECT_TRUE(w.MainTimer().IsActive());
    EXPECT_EQ(w.MainTimer().IntervalMs(), 10) << "a run re-arms the timer the moment it starts";
    // The next tick shows the confirmation box and it is answered IDOK. The run then moves on to
    // ConnectDevice with a countdown of 50.
    services_.boxes.answers = {IDOK};
    w.OnTimerFired(W::kMainTimerId);
    EXPECT_EQ(w.Manufacturing().step, Step::ConnectDevice);
    EXPECT_EQ(w.Manufacturing().countdown, 50);
    w.OnTimerFired(W::kMainTimerId);
    EXPECT_EQ(w.Manufacturing().countdown, 49) << "one period, one counted tick";
    EXPECT_EQ(w.MainTimer().IntervalMs(), 10);
}

TEST_F(ManufactureTest, connectGoesToTheCommandPortOfAClockAddressOnly)
{
    std::vector<unsigned> connects;
    services_.sockets.calls.connect = RecordConnect(connects);
    ScansSendNothing();
    const struct {
        const char* ip;
        const char* port;
        const char* status;
        std::vector<unsigned> connects;
    } cases[] = {
        {"10.77.0.11", "30998", "Connecting To 10.77.0.11:30998!", {30998}},
        {"10.77.0.11", "", "Connecting To 10.77.0.11:30998!", {30998}},
        {"10.77.0.11", "3a", "Connecting To 10.77.0.11:3a!", {31}},  // 'a' counts by its low four bits
        {"0.0.0.0", "30998", "Connecting To 0.0.0.0:30998!", {}},
        {"127.0.0.1", "30998", "Connecting To 127.0.0.1:30998!", {}},
        {"clock.example", "30998", "Connecting To clock.example:30998!", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + ":" + c.port);
        DestroyWindow();
        connects.clear();
        services_.boxes.boxes.clear();
        W& w = WindowWithDevice(Clock(c.ip, c.port));
        w.OnManufacturing();
        // 51 ticks cover the confirmation tick and the 50-tick countdown, which leaves the run in
        // AwaitConnect.
        Tick(51);
        EXPECT_EQ(w.Manufacturing().step, Step::AwaitConnect);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(connects, c.connects);
        EXPECT_EQ(services_.boxes.boxes.size(), 1u) << "only the confirmation";
        // 300 more ticks outlast the wait for the connect. The time-out box follows, then a new
        // scan and the Failed step, and this happens even where no connect was ever made.
        Tick(300);
        ASSERT_EQ(services_.boxes.boxes.size(), 2u);
        EXPECT_EQ(services_.boxes.boxes[1].text, "Timeout Waiting TCP Connect!");
        EXPECT_TRUE(w.ScanRunning()) << "after the time-out, a new scan";
        EXPECT_EQ(w.Manufacturing().step, Step::Failed);
    }
}

TEST_F(ManufactureTest, aNewConnectionNeverSendsTheRestOfAnEarlierPacket)
{
    std::vector<unsigned> connects;
    std::vector<std::string> sends;
    services_.sockets.calls.connect = RecordConnect(connects);
    services_.sockets.calls.send = SendTenBytesFirst(sends);
    W& w = WindowWithDevice(Clock("10.77.0.11"));
    ManufactureRun& run = w.Manufacturing();
    // The first send takes only 10 bytes, so SendPacket still reports Sent while the rest is left
    // waiting for send-ready.
    run.OpenConnection("10.77.0.11", 30998);
    ASSERT_EQ(run.SendPacket("<XML>\n<PacketType>ClockQuery</PacketType>\n</XML>\n"), unsigned(Sent));
    ASSERT_EQ(run.Channel().sent, 10u) << "the rest waits for send-ready";

    // The next clock's connection: its first send-ready has nothing of the old packet to send.
    run.OpenConnection("10.77.0.12", 30998);
    run.Connection().SendReady();
    EXPECT_EQ(sends.size(), 1u);
    EXPECT_EQ(run.Channel().sent, 0u);
    EXPECT_EQ(run.Channel().total, 0);
}

TEST_F(ManufactureTest, configurationFileFaultsGetTheirBoxAndNothingIsSent)
{
    const struct {
        const char* name;
        std::optional<std::string> file;  // none: no file
        const char* text;
        const char* caption;
    } cases[] = {
        {"no file", std::nullopt, "Open Configuration File Fail!", "CONFIGURATION FILE ERROR!"},
        {"empty", "", "Read Configuration File Fail!", "CONFIGURATION FILE ERROR!"},
        {"2048 bytes", FileOfSize(2048), "Read Configuration File Fail!", "CONFIGURATION FILE ERROR!"},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + std::string(300, '\xff'),
         "Invalid Configuration File!", "CONFIGURATION FILE ERROR!"},
        {"no Sequence", "<XML>\n<PacketType>ConfigurationDump</PacketType>\n" + kItems + "</XML>\n",
         "Invalid Configuration File!", "CONFIGURATION FILE ERROR!"},
        {"last line without line feed", kHead + kItems + "</XML>", "Invalid Configuration File!",
         "CONFIGURATION FILE ERROR!"},
        {"another packet type", "<XML>\n<PacketType>ClockStatus</PacketType>\n<Sequence>1</Sequence>\n</XML>\n",
         "Invalid Configuration File!", "CONFIGURATION FILE ERROR!"},
        // A good file gets as far as the send, which fails outside the lab.
        {"2047 bytes", FileOfSize(2047), "send() Load Configuration Failed!", "SOCKET ERROR!"},
    };
    // One window serves every case. Its status and its box text both carry the tag of the load
    // routine in front of the fault text.
    W& w = InitialisedWindow();
    w.SelectedDevice = Clock("10.77.0.11");
    w.MessageMode = Verbose;
    const std::string tag = "<REReVurudovIva::DoLoadConfiguration()> ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services_.boxes.boxes.clear();
        // The file is removed before each case, so "no file" finds none and every other case
        // writes its own.
        std::filesystem::remove(dir_.Path() / "ZORUvuzeVod.Txt");
        if (c.file)
            WriteConfiguration(*c.file);
        // LoadConfiguration returns 0xFFFF for every case, including the good file. Only that last
        // case reaches the send, which fails and gives the SOCKET ERROR caption. The file sizes
        // show the limit: 2047 bytes loads, while 2048 already fails to read.
        EXPECT_EQ(w.Manufacturing().LoadConfiguration(), 0xFFFFu);
        EXPECT_EQ(Status(), tag + c.text);
        ASSERT_EQ(services_.boxes.boxes.size(), 1u);
        EXPECT_EQ(services_.boxes.boxes[0].text, tag + c.text);
        EXPECT_EQ(services_.boxes.boxes[0].caption, c.caption);
        EXPECT_EQ(services_.boxes.boxes[0].flags, unsigned{MB_OK | MB_ICONERROR});
    }
    // The file read last stays for the final check.
    EXPECT_EQ(w.Manufacturing().Configuration().length, 2047u);
}

}  // namespace
