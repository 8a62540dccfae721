/*
 * Tests of the network-configuration dialog. Each test opens CConfigDlg through the recorded
 * dialog runner in TestServices and acts on its controls by control id while the dialog is modal.
 * It then checks the message boxes recorded and the datagrams captured by the socket hooks. The
 * fixture routes socket calls into a DatagramRecord and gives the dialog a FakeOwner whose
 * selected device starts as Clock(). The same dialog object is reopened, so a test can change
 * owner.device between Open calls and see each opening reload from it. The tests cover how the
 * device's strings fill and enable fields, the order of checks on OK, the Change packet sent to
 * the limited broadcast address, socket failures, the cancel paths, Tab order, and typing into
 * address fields, including the monitor dialog's.
 */
#include "app/CConfigDlg.h"

#include "monitor/CMonitorDlg.h"
#include "monitor/MainWindowLink.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/Ipv4AddressEdit.h"
#include "platform/core/SocketCalls.h"
#include "protocol/Report.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/RecordingDatagramSockets.h"
#include "tests/support/TestServices.h"
#include "tests/support/TypedKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Owner link with fixed answers: the selected device, message mode and time zone come from the
// public fields below, StLoLog text is collected, reboot and firmware notices are ignored, and
// every socket error box answers IDOK.
class FakeOwner final : public MainWindowLink {
public:
    int GetMessageMode() const override { return mode; }
    void StLoLog(const std::string& text) override { logged.push_back(text); }
    const DeviceRecord& GetSelectedDevice() const override { return device; }
    char GetSelectedDeviceKind() const override { return '0'; }
    const TimeZoneRecord& GetHostTimeZone() const override { return zone; }
    void SetDeviceRebooted() override {}
    void SetFirmwareLoaded(uint32_t, int32_t, int64_t) override {}
    int SocketErrorBox(const std::string&, const std::string&, const std::string&, int32_t) override { return IDOK; }

    // What the dialog loads each time it opens; tests overwrite it, or single fields of it, before
    // an Open call.
    DeviceRecord device;
    // Friendly by default; the verbose test switches it to Verbose, which puts the method tag in
    // front of each box text.
    int mode = Friendly;
    TimeZoneRecord zone;
    std::vector<std::string> logged;
};

// A complete device whose values pass every check on OK. Its strings appear verbatim in the
// expected packet of the OK test, so changing one here means changing that expected text too. DHCP
// "Disable" keeps the address fields enabled and the host name edit disabled. Announce "60" leaves
// the announce box checked.
DeviceRecord Clock()
{
    DeviceRecord f;
    f.ProductName = "ZEVuzUradaz";
    f.ProductType = "ZIZIZAduza";
    f.MacAddr = "02:00:00:AB:CD:EF";
    f.SerialNum = "100000123";
    f.IPAddr = "10.77.0.11";
    f.CMDPort = "30998";
    f.DevName = "Lobby";
    f.DHCP = "Disable";
    f.SubnetMask = "255.255.0.0";
    f.Gateway = "10.77.0.1";
    f.DNS1 = "10.77.0.2";
    f.DNS2 = "10.77.0.3";
    f.FirmWareVer = "2.07";
    f.DNSHostName = "lobby";
    f.Announce = "60";
    return f;
}

// Fixture shared by all tests. Members are built in declaration order, so the application exists
// before any widget, and dlg, declared last, can take services.services() once services is
// constructed.
class ConfigDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must run before any opening: from here on, socket, option, send and close calls land in
        // `sockets` instead of on the network.
        RecordDatagramSockets(services.sockets.calls, sockets);
        owner.device = Clock();
        // Without this call the dialog opens with blank fields; see the last-but-one test.
        dlg.SetOwner(&owner);
    }

    // Opens the dialog through the dialog runner; `user` acts on it while it is open. The
    // result is what the dialog ended with (Rejected while it is still open).
    int Open(const std::function<void(CConfigDlg&)>& user)
    {
        // One step is pushed per opening, and the runner calls it while DoModal is running. It
        // captures `user` by reference, which holds because DoModal returns before Open does.
        services.dialogs.steps.push_back([&](QDialog& d) {
            user(static_cast<CConfigDlg&>(d));
            return d.result();
        });
        return dlg.DoModal();
    }

    // Controls are found by the object name ControlName gives each id; a wrong id yields nullptr,
    // and Click dereferences that directly.
    QLineEdit* Edit(int id) { return dlg.findChild<QLineEdit*>(ControlName(id)); }
    Ipv4AddressEdit* Address(int id) { return dlg.findChild<Ipv4AddressEdit*>(ControlName(id)); }
    QCheckBox* Check(int id) { return dlg.findChild<QCheckBox*>(ControlName(id)); }
    void Click(int id) { dlg.findChild<QAbstractButton*>(ControlName(id))->click(); }

    // Only the texts, in the order shown, so one comparison checks both what was said and that
    // exactly that many boxes appeared.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : services.boxes.boxes)
            texts.push_back(box.text);
        return texts;
    }

    // Compares the record of closed sockets with the record of opened ones; when nothing was
    // opened, both are empty and this is true.
    bool AllSocketsClosed() const { return sockets.closed == sockets.opened; }

    QApplication& app_ = TestApplication();
    // Temporary directory held for the whole life of each test.
    ScopedTempDir dir_;
    DatagramRecord sockets;
    TestServices services;
    FakeOwner owner;
    CConfigDlg dlg{services.services()};
};

// With Clock() loaded: every text arrives unchanged, each edit carries its own length limit, and
// with DHCP off the serial, MAC and port edits are enabled.
TEST_F(ConfigDlgTest, opensWithTheDevicesValuesLimitsAndEnableStates)
{
    Open([&](CConfigDlg&) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Network Configuration"));
        EXPECT_EQ(Edit(CConfigDlg::IDC_PRODUCT_TYPE)->text(), QStringLiteral("ZIZIZAduza"));
        EXPECT_TRUE(Edit(CConfigDlg::IDC_PRODUCT_TYPE)->isReadOnly());
        EXPECT_EQ(Edit(CConfigDlg::IDC_DEVICE_NAME)->text(), QStringLiteral("Lobby"));
        EXPECT_EQ(Edit(CConfigDlg::IDC_SERIAL_NUMBER)->text(), QStringLiteral("100000123"));
        EXPECT_EQ(Edit(CConfigDlg::IDC_MAC_ADDRESS)->text(), QStringLiteral("02:00:00:AB:CD:EF"));
        EXPECT_EQ(Edit(CConfigDlg::IDC_COMMAND_PORT)->text(), QStringLiteral("30998"));
        EXPECT_EQ(Edit(CConfigDlg::IDC_DNS_HOST_NAME)->text(), QStringLiteral("lobby"));
        EXPECT_EQ(Edit(CConfigDlg::IDC_ANNOUNCE)->text(), QStringLiteral("60"));
        EXPECT_EQ(Address(CConfigDlg::IDC_IP_ADDRESS)->Text(), "10.77.0.11");
        EXPECT_EQ(Address(CConfigDlg::IDC_SUBNET_MASK)->Text(), "255.255.0.0");
        EXPECT_EQ(Address(CConfigDlg::IDC_GATEWAY)->Text(), "10.77.0.1");
        EXPECT_EQ(Address(CConfigDlg::IDC_DNS1)->Text(), "10.77.0.2");
        EXPECT_EQ(Address(CConfigDlg::IDC_DNS2)->Text(), "10.77.0.3");
        // These limits only bound typing; a longer value reported by the device is still shown
        // whole, as a later test checks.
        EXPECT_EQ(Edit(CConfigDlg::IDC_PRODUCT_TYPE)->maxLength(), 32);
        EXPECT_EQ(Edit(CConfigDlg::IDC_DEVICE_NAME)->maxLength(), 16);
        EXPECT_EQ(Edit(CConfigDlg::IDC_SERIAL_NUMBER)->maxLength(), 9);
        EXPECT_EQ(Edit(CConfigDlg::IDC_MAC_ADDRESS)->maxLength(), 17);
        EXPECT_EQ(Edit(CConfigDlg::IDC_COMMAND_PORT)->maxLength(), 5);
        EXPECT_EQ(Edit(CConfigDlg::IDC_DNS_HOST_NAME)->maxLength(), 16);
        EXPECT_EQ(Edit(CConfigDlg::IDC_ANNOUNCE)->maxLength(), 4);
        // Only the horizontal-centre bit is compared, so other alignment flags may change freely.
        EXPECT_EQ(Edit(CConfigDlg::IDC_ANNOUNCE)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        EXPECT_EQ(Check(CConfigDlg::IDC_USE_DHCP)->text(), QStringLiteral("Use DHCP"));
        EXPECT_EQ(Check(CConfigDlg::IDC_ANNOUNCE_ENABLE)->text(), QStringLiteral("Enable  Every: "));
        EXPECT_TRUE(Edit(CConfigDlg::IDC_SERIAL_NUMBER)->isEnabled());
        EXPECT_TRUE(Edit(CConfigDlg::IDC_MAC_ADDRESS)->isEnabled());
        EXPECT_TRUE(Edit(CConfigDlg::IDC_COMMAND_PORT)->isEnabled());
        // Announce "60" is nonzero, so the box is checked and its edit enabled.
        EXPECT_TRUE(Check(CConfigDlg::IDC_ANNOUNCE_ENABLE)->isChecked());
        EXPECT_TRUE(Edit(CConfigDlg::IDC_ANNOUNCE)->isEnabled());
    });
    // Exactly one dialog went through the runner, and it was this one.
    EXPECT_EQ(services.dialogs.dialogsRun, std::vector<QDialog*>{&dlg});
}

// The DHCP text turns the box on only when it contains "Enable" with that exact case: "xEnablex"
// is on, while "enable" and "ENABLE" are off.
TEST_F(ConfigDlgTest, dhcpTextAndAnnounceDigitsDecideTheCheckBoxes)
{
    struct Row {
        const char* dhcp;
        bool dhcpOn;
    };
    for (const Row& row : {Row{"Enable", true}, Row{"xEnablex", true}, Row{"enable", false},
                           Row{"Disable", false}, Row{"", false}, Row{"ENABLE", false}}) {
        owner.device.DHCP = row.dhcp;
        Open([&](CConfigDlg&) {
            SCOPED_TRACE(row.dhcp);
            EXPECT_EQ(Check(CConfigDlg::IDC_USE_DHCP)->isChecked(), row.dhcpOn);
            // The IP, mask and gateway fields follow the opposite of the DHCP box; the DNS fields
            // stay enabled either way, and the host name edit follows the box.
            EXPECT_EQ(Address(CConfigDlg::IDC_IP_ADDRESS)->isEnabled(), !row.dhcpOn);
            EXPECT_EQ(Address(CConfigDlg::IDC_SUBNET_MASK)->isEnabled(), !row.dhcpOn);
            EXPECT_EQ(Address(CConfigDlg::IDC_GATEWAY)->isEnabled(), !row.dhcpOn);
            EXPECT_TRUE(Address(CConfigDlg::IDC_DNS1)->isEnabled());
            EXPECT_TRUE(Address(CConfigDlg::IDC_DNS2)->isEnabled());
            EXPECT_EQ(Edit(CConfigDlg::IDC_DNS_HOST_NAME)->isEnabled(), row.dhcpOn);
        });
    }

    struct AnnounceRow {
        const char* announce;
        bool on;
    };
    // The rows fit reading the leading digits as a number and turning the box on when it is
    // nonzero: "5s" gives 5 and is on, while "x9" has no leading digit and "000" is zero, so both
    // are off.
    for (const AnnounceRow& row : {AnnounceRow{"60", true}, AnnounceRow{"5s", true}, AnnounceRow{"0", false},
                                   AnnounceRow{"000", false}, AnnounceRow{"", false}, AnnounceRow{"x9", false}}) {
        owner.device.Announce = row.announce;
        Open([&](CConfigDlg&) {
            SCOPED_TRACE(row.announce);
            EXPECT_EQ(Check(CConfigDlg::IDC_ANNOUNCE_ENABLE)->isChecked(), row.on);
            EXPECT_EQ(Edit(CConfigDlg::IDC_ANNOUNCE)->isEnabled(), row.on);
            // The announce text is shown unchanged whether the box is on or off.
            EXPECT_EQ(Edit(CConfigDlg::IDC_ANNOUNCE)->text(), QString::fromLatin1(row.announce));
        });
    }
}

// Toggling DHCP changes only which fields are enabled; values stay, and the dialog's fields
// already hold the typed name after the click.
TEST_F(ConfigDlgTest, clickingUseDhcpSwitchesTheAddressFieldsAndKeepsTheValues)
{
    Open([&](CConfigDlg&) {
        Edit(CConfigDlg::IDC_DEVICE_NAME)->setText(QStringLiteral("Hall"));
        Click(CConfigDlg::IDC_USE_DHCP);
        EXPECT_FALSE(Address(CConfigDlg::IDC_IP_ADDRESS)->isEnabled());
        EXPECT_FALSE(Address(CConfigDlg::IDC_SUBNET_MASK)->isEnabled());
        EXPECT_FALSE(Address(CConfigDlg::IDC_GATEWAY)->isEnabled());
        EXPECT_TRUE(Edit(CConfigDlg::IDC_DNS_HOST_NAME)->isEnabled());
        EXPECT_EQ(Address(CConfigDlg::IDC_IP_ADDRESS)->Text(), "10.77.0.11");
        EXPECT_EQ(Edit(CConfigDlg::IDC_DEVICE_NAME)->text(), QStringLiteral("Hall"));
        // DhcpFlag and Fields() are read straight from the dialog, so the click has already copied
        // the controls into its state.
        EXPECT_TRUE(dlg.DhcpFlag());
        EXPECT_EQ(dlg.Fields().DevName, "Hall");
        Click(CConfigDlg::IDC_USE_DHCP);
        EXPECT_TRUE(Address(CConfigDlg::IDC_IP_ADDRESS)->isEnabled());
        EXPECT_FALSE(Edit(CConfigDlg::IDC_DNS_HOST_NAME)->isEnabled());
        EXPECT_FALSE(dlg.DhcpFlag());
    });
}

// The accepted path: one Change packet goes to port 10004 of the limited broadcast address,
// through one socket that ends closed.
TEST_F(ConfigDlgTest, okSendsTheWholeChangeToTheLimitedBroadcastAndClosesTheSocket)
{
    const int result = Open([&](CConfigDlg&) {
        Edit(CConfigDlg::IDC_DEVICE_NAME)->setText(QStringLiteral("Hall"));
        Address(CConfigDlg::IDC_IP_ADDRESS)->SetText("10.77.0.99");
        Click(CConfigDlg::IDC_OK);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(services.boxes.boxes.empty());
    ASSERT_EQ(sockets.sent.size(), 1u);
    // Every field travels, one tag per line, in this fixed order, which differs from the order
    // Clock() assigns them; VendorName is constant, and DHCP follows the box.
    EXPECT_EQ(sockets.sent[0].bytes,
              "<XML>\n"
              "<PacketType>Change</PacketType>\n"
              "<VendorName>Velorand</VendorName>\n"
              "<ProductName>ZEVuzUradaz</ProductName>\n"
              "<ProductType>ZIZIZAduza</ProductType>\n"
              "<MacAddr>02:00:00:AB:CD:EF</MacAddr>\n"
              "<SerialNum>100000123</SerialNum>\n"
              "<DevName>Hall</DevName>\n"
              "<IPAddr>10.77.0.99</IPAddr>\n"
              "<CMDPort>30998</CMDPort>\n"
              "<SubnetMask>255.255.0.0</SubnetMask>\n"
              "<Gateway>10.77.0.1</Gateway>\n"
              "<DHCP>Disable</DHCP>\n"
              "<DNS1>10.77.0.2</DNS1>\n"
              "<DNS2>10.77.0.3</DNS2>\n"
              "<DNSHostName>lobby</DNSHostName>\n"
              "<Announce>60</Announce>\n"
              "</XML>\n");
    EXPECT_EQ(sockets.sent.at(0).to, "255.255.255.255:10004");
    EXPECT_EQ(sockets.broadcast, 1);
    // The socket gets a one-second receive time-out.
    EXPECT_EQ(sockets.receiveTimeout.tv_sec, 1);
    EXPECT_EQ(sockets.receiveTimeout.tv_usec, 0);
    // Options are set in this order: broadcast first, then the time-out.
    EXPECT_EQ(sockets.options, (std::vector<int>{SO_BROADCAST, SO_RCVTIMEO}));
    EXPECT_EQ(sockets.opened.size(), 1u);
    EXPECT_TRUE(AllSocketsClosed());
}

// With an interface recorded for the device, the same bytes go out through that interface's index
// instead of through the ordinary send.
TEST_F(ConfigDlgTest, okSendsTheSameChangeOutOfTheInterfaceTheDeviceAnsweredOn)
{
    // Sent without an interface first, then through one; "lo" exists wherever the test runs.
    Open([&](CConfigDlg&) { Click(CConfigDlg::IDC_OK); });
    ASSERT_EQ(sockets.sent.size(), 1u);
    // A copy is kept, since the record's vector is appended to later.
    const std::string change = sockets.sent[0].bytes;

    owner.device.Interface = "lo";
    EXPECT_EQ(Open([&](CConfigDlg&) { Click(CConfigDlg::IDC_OK); }), QDialog::Accepted);
    // The ordinary send record stays at one entry, so the second packet went only through the
    // interface send.
    EXPECT_EQ(sockets.sent.size(), 1u) << "not through the routing table again";
    ASSERT_EQ(sockets.sentThrough.size(), 1u);
    EXPECT_EQ(sockets.sentThrough[0].to, "255.255.255.255:10004");
    // The index is looked up by name with if_nametoindex, so the test compares it with the same
    // lookup.
    EXPECT_EQ(sockets.sentThrough[0].interfaceIndex, static_cast<int>(if_nametoindex("lo")));
    EXPECT_EQ(sockets.sentThrough[0].bytes, change);
    EXPECT_TRUE(AllSocketsClosed());

    // The interface has gone since the scan: nothing is sent and the dialog stays open.
    owner.device.Interface = "gone0";
    // An interface name that no longer resolves counts as a send failure: a Socket Error box is
    // shown and the dialog stays open.
    EXPECT_EQ(Open([&](CConfigDlg&) { Click(CConfigDlg::IDC_OK); }), QDialog::Rejected);
    EXPECT_EQ(sockets.sentThrough.size(), 1u);
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, "send() failed");
    EXPECT_EQ(services.boxes.boxes[0].caption, "Socket Error");
    EXPECT_TRUE(AllSocketsClosed());
}

// With DHCP on, the IP address, mask, gateway and command port are neither checked nor sent, so a
// blank IP, an all-ones mask and a loopback gateway all pass.
TEST_F(ConfigDlgTest, withDhcpOnBlankOrInvalidAddressesAreAcceptedAndNotSent)
{
    owner.device.DHCP = "Enable";
    owner.device.IPAddr = "";
    owner.device.SubnetMask = "255.255.255.255";
    owner.device.Gateway = "127.0.0.1";
    owner.device.CMDPort = "";
    EXPECT_EQ(Open([&](CConfigDlg&) {
                  // The command port edit is disabled while DHCP is on, unlike with Clock()'s DHCP
                  // "Disable".
                  EXPECT_FALSE(Edit(CConfigDlg::IDC_COMMAND_PORT)->isEnabled());
                  Click(CConfigDlg::IDC_OK);
              }),
              QDialog::Accepted);
    ASSERT_EQ(sockets.sent.size(), 1u);
    const std::string& packet = sockets.sent[0].bytes;
    // The packet goes straight from DevName to DHCP to DNS1, with no address or port tags between
    // them.
    EXPECT_NE(packet.find("<DevName>Lobby</DevName>\n<DHCP>Enable</DHCP>\n<DNS1>"), std::string::npos) << packet;
    for (const char* absent : {"<IPAddr>", "<SubnetMask>", "<Gateway>", "<CMDPort>"})
        EXPECT_EQ(packet.find(absent), std::string::npos) << absent;
}

// The IP address is checked first, then the mask, then the gateway. The first refusal stops OK
// with one box, and no socket is opened. The last two rows prove this order by making every later
// field bad as well.
TEST_F(ConfigDlgTest, addressRulesRefuseTheFirstBadFieldOnly)
{
    struct Row {
        const char* name;
        const char* ip;
        const char* mask;
        const char* gateway;
        const char* refusal;  // nullptr: accepted
    };
    const Row rows[] = {
        {"ip ends in 255", "192.168.1.255", "255.255.255.0", "192.168.1.1", "Please enter a valid IP address."},
        {"ip loopback", "127.0.0.1", "255.0.0.0", "10.0.0.1", "Please enter a valid IP address."},
        {"ip multicast", "224.0.0.1", "255.255.255.0", "10.0.0.1", "Please enter a valid IP address."},
        {"ip zero", "0.0.0.0", "255.255.255.0", "10.0.0.1", "Please enter a valid IP address."},
        {"ip blank", "", "255.255.255.0", "10.0.0.1", "Please enter a valid IP address."},
        {"ip ends in 0", "10.1.1.0", "255.255.255.0", "10.0.0.1", "Please enter a valid IP address."},
        {"ip 223 first octet", "223.1.1.1", "255.255.255.0", "223.1.1.2", nullptr},
        {"mask all ones", "192.168.1.10", "255.255.255.255", "192.168.1.1", "Please enter a valid subnet mask."},
        {"mask zero", "192.168.1.10", "0.0.0.0", "192.168.1.1", "Please enter a valid subnet mask."},
        {"mask not contiguous", "192.168.1.10", "255.0.255.0", "192.168.1.1", nullptr},
        {"mask class C", "192.168.1.10", "255.255.255.0", "192.168.1.1", nullptr},
        {"gateway ends in 0", "10.0.0.5", "255.0.0.0", "10.0.0.0", "Please enter a valid default gateway."},
        {"gateway loopback", "10.0.0.5", "255.0.0.0", "127.0.0.1", "Please enter a valid default gateway."},
        {"gateway multicast", "10.0.0.5", "255.0.0.0", "239.1.1.1", "Please enter a valid default gateway."},
        {"ip checked before mask", "10.0.0.255", "0.0.0.0", "0.0.0.0", "Please enter a valid IP address."},
        {"mask checked before gateway", "10.0.0.1", "0.0.0.0", "0.0.0.0", "Please enter a valid subnet mask."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        services.boxes.boxes.clear();
        // A fresh record is assigned into the same member, which clears sends, counts and faults
        // from the previous row.
        sockets = DatagramRecord{};
        const int result = Open([&](CConfigDlg&) {
            Address(CConfigDlg::IDC_IP_ADDRESS)->SetText(row.ip);
            Address(CConfigDlg::IDC_SUBNET_MASK)->SetText(row.mask);
            Address(CConfigDlg::IDC_GATEWAY)->SetText(row.gateway);
            Click(CConfigDlg::IDC_OK);
        });
        if (row.refusal) {
            EXPECT_EQ(result, QDialog::Rejected);
            ASSERT_EQ(services.boxes.boxes.size(), 1u);
            EXPECT_EQ(services.boxes.boxes[0].text, row.refusal);
            EXPECT_EQ(services.boxes.boxes[0].caption, "Invalid Address");
            // Refusals use an OK button with the error icon and are owned by the dialog.
            EXPECT_EQ(services.boxes.boxes[0].flags, unsigned{MB_OK | MB_ICONERROR});
            EXPECT_EQ(services.boxes.boxes[0].owner, &dlg);
            EXPECT_TRUE(sockets.sent.empty());
            // Validation runs before any socket is created, so a refusal leaves nothing opened.
            EXPECT_TRUE(sockets.opened.empty());
        } else {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_TRUE(services.boxes.boxes.empty());
            ASSERT_EQ(sockets.sent.size(), 1u);
            // An accepted row sends the mask exactly as typed.
            EXPECT_NE(sockets.sent[0].bytes.find(std::string("<SubnetMask>") + row.mask + "</SubnetMask>"),
                      std::string::npos);
        }
    }
}

// In Verbose mode, a box text gets the "<CConfigDlg::OnOK()> " tag in front of it; the box text
// otherwise matches the Friendly one.
TEST_F(ConfigDlgTest, verboseModePutsTheTagInFrontOfEveryBox)
{
    owner.mode = Verbose;
    Open([&](CConfigDlg&) {
        Address(CConfigDlg::IDC_IP_ADDRESS)->SetText("127.0.0.1");
        Click(CConfigDlg::IDC_OK);
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"<CConfigDlg::OnOK()> Please enter a valid IP address."});
}

// The serial number and MAC address are compared with the device's values as text, with case
// counted: changing only the case of the MAC is allowed alone, but together with a new serial it
// is refused as two changes.
TEST_F(ConfigDlgTest, serialNumberOrMacAddressMayChangeButNotBoth)
{
    struct Row {
        const char* name;
        const char* serial;
        const char* mac;
        bool refused;
    };
    const Row rows[] = {
        {"neither", "100000123", "02:00:00:AB:CD:EF", false},
        {"serial only", "100000999", "02:00:00:AB:CD:EF", false},
        {"mac only", "100000123", "02:00:00:AB:CD:01", false},
        {"mac case only", "100000123", "02:00:00:ab:cd:ef", false},
        {"both", "100000999", "02:00:00:AB:CD:01", true},
        {"serial and mac case", "100000999", "02:00:00:ab:cd:ef", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        services.boxes.boxes.clear();
        // Only the sent record is cleared between rows; open and close counts keep growing and are
        // not checked here.
        sockets.sent.clear();
        const int result = Open([&](CConfigDlg&) {
            Edit(CConfigDlg::IDC_SERIAL_NUMBER)->setText(QString::fromLatin1(row.serial));
            Edit(CConfigDlg::IDC_MAC_ADDRESS)->setText(QString::fromLatin1(row.mac));
            Click(CConfigDlg::IDC_OK);
        });
        if (row.refused) {
            EXPECT_EQ(result, QDialog::Rejected);
            ASSERT_EQ(services.boxes.boxes.size(), 1u);
            EXPECT_EQ(services.boxes.boxes[0].text, "Change Either Serial Number or MAC Address, NOT BOTH!");
            EXPECT_EQ(services.boxes.boxes[0].caption, "Invalid Change");
            EXPECT_EQ(services.boxes.boxes[0].flags, unsigned{MB_OK | MB_ICONERROR});
            EXPECT_TRUE(sockets.sent.empty());
        } else {
            EXPECT_EQ(result, QDialog::Accepted);
            ASSERT_EQ(sockets.sent.size(), 1u);
            // An accepted change sends both values as typed, lower-case MAC letters included, with
            // the serial right after the MAC.
            EXPECT_NE(sockets.sent[0].bytes.find(std::string("<MacAddr>") + row.mac + "</MacAddr>\n<SerialNum>"
                                                + row.serial + "</SerialNum>"),
                      std::string::npos);
        }
    }
}

// Rows that are all digits refuse the ends outside 1-65534: 65535, 0, 00000 and 99999 are refused,
// while 65534 and 1 pass. "3a" and "abcde" pass and travel as typed, so they are not read as plain
// decimal.
TEST_F(ConfigDlgTest, commandPortIsFoldedOverEveryCharacterAndRangeChecked)
{
    struct Row {
        const char* port;
        bool refused;
    };
    const Row rows[] = {
        {"65534", false}, {"65535", true}, {"0", true},      {"00000", true}, {"1", false},
        {"3a", false},    {"abcde", false}, {"\xFF\xFF\xFF\xFF\xFF", true}, {"99999", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port);
        services.boxes.boxes.clear();
        sockets.sent.clear();
        const int result = Open([&](CConfigDlg&) {
            Edit(CConfigDlg::IDC_COMMAND_PORT)->setText(QString::fromLatin1(row.port));
            Click(CConfigDlg::IDC_OK);
        });
        if (row.refused) {
            EXPECT_EQ(result, QDialog::Rejected);
            // Exactly one box, with the range text.
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Invalid Command Port - Choose A Value 1-65534!"});
            ASSERT_FALSE(services.boxes.boxes.empty());
            // Port and '<' refusals use this upper-case caption, unlike the address boxes.
            EXPECT_EQ(services.boxes.boxes[0].caption, "INVALID CHANGE");
            EXPECT_TRUE(sockets.sent.empty());
        } else {
            EXPECT_EQ(result, QDialog::Accepted);
            ASSERT_EQ(sockets.sent.size(), 1u);
            EXPECT_NE(sockets.sent[0].bytes.find(std::string("<CMDPort>") + row.port + "</CMDPort>"), std::string::npos);
        }
    }
}

// Unchecking announce disables its edit and writes "0" into it. Checking it again enables the
// edit, focuses it and selects its text. Whatever the edit then holds is sent without a numeric
// check.
TEST_F(ConfigDlgTest, announceOffSendsZeroAndOnFocusesTheSelectedEdit)
{
    Open([&](CConfigDlg&) {
        Click(CConfigDlg::IDC_ANNOUNCE_ENABLE);
        EXPECT_FALSE(Check(CConfigDlg::IDC_ANNOUNCE_ENABLE)->isChecked());
        EXPECT_FALSE(Edit(CConfigDlg::IDC_ANNOUNCE)->isEnabled());
        EXPECT_EQ(Edit(CConfigDlg::IDC_ANNOUNCE)->text(), QStringLiteral("0"));
        Click(CConfigDlg::IDC_OK);
    });
    ASSERT_EQ(sockets.sent.size(), 1u);
    // With announce off, the packet ends with an announce of 0.
    EXPECT_NE(sockets.sent[0].bytes.find("<Announce>0</Announce>\n</XML>\n"), std::string::npos);

    owner.device.Announce = "0";
    sockets.sent.clear();
    Open([&](CConfigDlg&) {
        EXPECT_FALSE(Edit(CConfigDlg::IDC_ANNOUNCE)->isEnabled());
        Click(CConfigDlg::IDC_ANNOUNCE_ENABLE);
        EXPECT_TRUE(Edit(CConfigDlg::IDC_ANNOUNCE)->isEnabled());
        // Turning announce on moves focus into its edit with the old text selected, so typing
        // replaces it.
        EXPECT_EQ(dlg.focusWidget(), Edit(CConfigDlg::IDC_ANNOUNCE));
        EXPECT_EQ(Edit(CConfigDlg::IDC_ANNOUNCE)->selectedText(), QStringLiteral("0"));
        Edit(CConfigDlg::IDC_ANNOUNCE)->setText(QStringLiteral("x5"));  // sent as typed, no numeric check
        Click(CConfigDlg::IDC_OK);
    });
    ASSERT_EQ(sockets.sent.size(), 1u);
    EXPECT_NE(sockets.sent[0].bytes.find("<Announce>x5</Announce>\n"), std::string::npos);

    // Turned off while another field is refused: the edit and what is sent both say 0.
    owner.device.Announce = "60";
    // A 27-letter name with a 16-letter limit: the click on the announce box shows the length box,
    // yet the toggle still takes effect.
    owner.device.DevName = "A Device Name Of 27 Letters";
    sockets.sent.clear();
    Open([&](CConfigDlg&) {
        Click(CConfigDlg::IDC_ANNOUNCE_ENABLE);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Enter no more than 16 characters."});
        EXPECT_FALSE(Edit(CConfigDlg::IDC_ANNOUNCE)->isEnabled());
        EXPECT_EQ(Edit(CConfigDlg::IDC_ANNOUNCE)->text(), QStringLiteral("0"));
        // Once the name is shortened, OK sends the 0 left by the toggle.
        Edit(CConfigDlg::IDC_DEVICE_NAME)->setText(QStringLiteral("Short Name"));
        Click(CConfigDlg::IDC_OK);
    });
    ASSERT_EQ(sockets.sent.size(), 1u);
    EXPECT_NE(sockets.sent[0].bytes.find("<Announce>0</Announce>\n"), std::string::npos);
}

// Cancel, Escape and closing the window each end the dialog as Rejected, with no socket, packet or
// box.
TEST_F(ConfigDlgTest, cancelEscapeAndClosingSendNothing)
{
    const std::vector<std::function<void(CConfigDlg&)>> ways = {
        [&](CConfigDlg&) { Click(CConfigDlg::IDC_CANCEL); },
        [&](CConfigDlg& d) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&d, &escape);
        },
        [&](CConfigDlg& d) {
            // The dialog is shown first so that close() has a visible window to hide.
            d.show();
            d.close();
            EXPECT_FALSE(d.isVisible());
        },
    };
    for (const auto& way : ways) {
        const int result = Open([&](CConfigDlg& d) {
            Edit(CConfigDlg::IDC_DEVICE_NAME)->setText(QStringLiteral("Typed"));
            way(d);
        });
        EXPECT_EQ(result, QDialog::Rejected);
    }
    // Checked after all three ways, so none of them opened a socket.
    EXPECT_TRUE(sockets.opened.empty());
    EXPECT_TRUE(sockets.sent.empty());
    EXPECT_TRUE(services.boxes.boxes.empty());
    // Nothing typed in an earlier opening survives.
    Open([&](CConfigDlg&) { EXPECT_EQ(Edit(CConfigDlg::IDC_DEVICE_NAME)->text(), QStringLiteral("Lobby")); });
}

// The dialog's controls that Tab stops at, in the order they were laid out (an address field
// counts once, as the control it stands for).
std::vector<QWidget*> TabStops(QDialog& d)
{
    // Controls are taken in the order of children(), which is the order they were created, and
    // that is the order the test expects Tab to follow.
    std::vector<QWidget*> stops;
    for (QObject* child : d.children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // Disabled or hidden controls are skipped: with Clock() the host name, which is disabled
        // because DHCP is off, is not a stop.
        if (control == nullptr || !control->isEnabled() || !control->isVisibleTo(&d))
            continue;
        // A control that hands its focus to a proxy counts by the proxy's policy, but the control
        // itself is listed, so one address field gives one stop.
        const QWidget* taker = control->focusProxy() != nullptr ? control->focusProxy() : control;
        if ((taker->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            stops.push_back(control);
    }
    return stops;
}

// From the product type edit, each Tab press must land on the next stop up to OK, and the same
// number of Backtab presses must return to the start.
TEST_F(ConfigDlgTest, tabGoesOnceThroughEachControlFromTheFirstFieldToOk)
{
    Open([&](CConfigDlg& d) {
        d.show();
        // Key events move focus only in the active window, so the dialog is shown and activated
        // first.
        QApplication::setActiveWindow(&d);
        const std::vector<QWidget*> stops = TabStops(d);
        QWidget* first = Edit(CConfigDlg::IDC_PRODUCT_TYPE);
        QWidget* ok = d.findChild<QPushButton*>(ControlName(CConfigDlg::IDC_OK));
        const auto firstAt = std::find(stops.begin(), stops.end(), first);
        const auto okAt = std::find(stops.begin(), stops.end(), ok);
        ASSERT_LT(firstAt, okAt);
        // Pressing Tab this many times from the first stop should reach OK.
        const long presses = okAt - firstAt;
        const auto focusIsOn = [](QWidget* control) {
            QWidget* focus = QApplication::focusWidget();
            // Focus inside a control also counts, since an address field passes focus to one of
            // its octets.
            return focus == control || control->isAncestorOf(focus);
        };

        first->setFocus(Qt::OtherFocusReason);
        for (long i = 1; i <= presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_TRUE(focusIsOn(firstAt[i])) << "Tab " << i << " of " << presses << " did not reach "
                                               << firstAt[i]->objectName().toStdString();
        }
        EXPECT_EQ(QApplication::focusWidget(), ok);
        for (long i = 1; i <= presses; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), first);
        // The dialog is rejected to end the modal run once the focus checks are done.
        d.reject();
    });
}

// The device's 27-letter name is shown whole even though the edit's limit is 16. OK then refuses
// it, moves focus to that edit and keeps the dialog open, with no socket created. A shortened name
// lets a second OK in the same opening go through.
TEST_F(ConfigDlgTest, overLongDeviceValueIsShownWholeThenOkWarnsAndStops)
{
    owner.device.DevName = "A Device Name Of 27 Letters";
    const int result = Open([&](CConfigDlg&) {
        EXPECT_EQ(Edit(CConfigDlg::IDC_DEVICE_NAME)->text(), QString::fromLatin1(owner.device.DevName.c_str()));
        Click(CConfigDlg::IDC_OK);
        EXPECT_EQ(dlg.focusWidget(), Edit(CConfigDlg::IDC_DEVICE_NAME));
        // The dialog is still open after the refusal, which reads as Rejected.
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        ASSERT_EQ(services.boxes.boxes.size(), 1u);
        EXPECT_EQ(services.boxes.boxes[0].text, "Enter no more than 16 characters.");
        EXPECT_TRUE(sockets.opened.empty());
        Edit(CConfigDlg::IDC_DEVICE_NAME)->setText(QStringLiteral("Short Name"));
        Click(CConfigDlg::IDC_OK);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(sockets.sent.size(), 1u);
    EXPECT_NE(sockets.sent[0].bytes.find("<DevName>Short Name</DevName>"), std::string::npos);
}

TEST_F(ConfigDlgTest, overLongValueInADisabledEditTravelsBackUnchecked)
{
    // DHCP off disables the host name edit and a zero announce its edit: the user could not
    // shorten them, so they are sent back as the device reported them.
    owner.device.DNSHostName = "a-host-name-of-24-chars";
    // Announce "00000" is zero, so its edit opens disabled.
    owner.device.Announce = "00000";
    const int result = Open([&](CConfigDlg&) {
        ASSERT_FALSE(Edit(CConfigDlg::IDC_DNS_HOST_NAME)->isEnabled());
        ASSERT_FALSE(Edit(CConfigDlg::IDC_ANNOUNCE)->isEnabled());
        Click(CConfigDlg::IDC_OK);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(services.boxes.boxes.empty());
    ASSERT_EQ(sockets.sent.size(), 1u);
    EXPECT_NE(sockets.sent[0].bytes.find("<DNSHostName>a-host-name-of-24-chars</DNSHostName>\n<Announce>00000</Announce>"),
              std::string::npos);

    // Enabled again, the same value is checked.
    sockets = DatagramRecord{};
    Open([&](CConfigDlg&) {
        // Turning DHCP on enables the host name edit, so OK now applies the length check to it and
        // refuses; only one box appears in all.
        Click(CConfigDlg::IDC_USE_DHCP);
        Click(CConfigDlg::IDC_OK);
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Enter no more than 16 characters."});
    EXPECT_TRUE(sockets.sent.empty());
}

// Blank and odd device records both open, with long values shown whole. The odd record's non-ASCII
// bytes travel in the packet unchanged once the long port is shortened.
TEST_F(ConfigDlgTest, whateverTheDeviceReportedOpensAndHighBytesTravelUnchanged)
{
    const std::string huge(600, 'Z');
    DeviceRecord odd;
    odd.ProductName = huge;
    odd.ProductType = huge;
    odd.MacAddr = "\xC4\xD6\xDC";
    odd.SerialNum = "";
    odd.IPAddr = "999.abc..1.2.3.4.5";
    odd.CMDPort = huge;
    odd.DevName = "Caf\xE9";
    // The text contains "Enable", so the DHCP box opens checked for this record.
    odd.DHCP = huge + "Enable";
    odd.SubnetMask = "\xFF\xFE";
    odd.Gateway = huge;
    odd.DNS1 = "1.2.3";
    odd.DNS2 = "...";
    odd.DNSHostName = "\x01\x7F";
    odd.Announce = "\xB5";
    // The blank record comes first; its empty IP is refused on OK, so that opening ends Rejected.
    // The odd record comes next.
    for (const DeviceRecord& device : {DeviceRecord{}, odd}) {
        owner.device = device;
        Open([&](CConfigDlg&) {
            EXPECT_EQ(Edit(CConfigDlg::IDC_PRODUCT_TYPE)->text().size(),
                      static_cast<qsizetype>(device.ProductType.size()));
            EXPECT_EQ(Edit(CConfigDlg::IDC_COMMAND_PORT)->text().size(),
                      static_cast<qsizetype>(device.CMDPort.size()));
            Click(CConfigDlg::IDC_OK);
        });
    }
    // After the loop the dialog still holds the odd record, whose DHCP text turned the box on.
    EXPECT_EQ(Check(CConfigDlg::IDC_USE_DHCP)->isChecked(), true);
    // The over-long command port stops OK; with it shortened the odd values travel as bytes.
    services.boxes.boxes.clear();
    // owner.device is still the odd record, so this opening reloads it with only the port
    // replaced.
    const int result = Open([&](CConfigDlg&) {
        Edit(CConfigDlg::IDC_COMMAND_PORT)->setText(QStringLiteral("4000"));
        Click(CConfigDlg::IDC_OK);
    });
    // On failure, the box text is printed to show which check refused.
    EXPECT_TRUE(services.boxes.boxes.empty()) << (services.boxes.boxes.empty() ? "" : services.boxes.boxes[0].text);
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_FALSE(sockets.sent.empty());
    // back() is used because the loop's openings may also have sent packets.
    const std::string& packet = sockets.sent.back().bytes;
    EXPECT_NE(packet.find("<MacAddr>\xC4\xD6\xDC</MacAddr>"), std::string::npos);
    EXPECT_NE(packet.find("<DevName>Caf\xE9</DevName>"), std::string::npos);
    EXPECT_NE(packet.find("<ProductType>" + huge + "</ProductType>"), std::string::npos);
    EXPECT_TRUE(AllSocketsClosed());
}

// The '<' and NUL check applies to every value, including one in a disabled edit, and it runs
// before any socket is opened.
TEST_F(ConfigDlgTest, aValueThePacketCannotCarryIsRefused)
{
    // "<DevName>" typed as the serial number would give the device a device name it never
    // got; a device's own value with '<' would travel back the same way.
    struct Row {
        const char* name;
        std::function<void(DeviceRecord&)> reported;
        std::function<void()> typed;
        const char* box;
    };
    const Row rows[] = {
        {"typed", [](DeviceRecord&) {},
         [&] { Edit(CConfigDlg::IDC_SERIAL_NUMBER)->setText(QStringLiteral("<DevName>")); },
         "Invalid SerialNum - A Change Cannot Carry '<' Or NUL!"},
        {"reported in a disabled edit", [](DeviceRecord& d) { d.DNSHostName = "x<Announce>0"; }, [] {},
         "Invalid DNSHostName - A Change Cannot Carry '<' Or NUL!"},
    };
    for (const Row& row : rows) {
        // Each row starts from a clean device so the other row's value cannot cause the refusal.
        owner.device = Clock();
        row.reported(owner.device);
        services.boxes.boxes.clear();
        const int result = Open([&](CConfigDlg&) {
            row.typed();
            Click(CConfigDlg::IDC_OK);
        });
        EXPECT_EQ(result, QDialog::Rejected) << row.name;
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{row.box}) << row.name;
        // Same caption as the port refusal.
        EXPECT_EQ(services.boxes.boxes.at(0).caption, "INVALID CHANGE");
        EXPECT_TRUE(sockets.opened.empty()) << row.name;
    }
}

// Each socket step that fails shows its own Socket Error box and keeps the dialog open, and any
// socket that was created is closed again.
TEST_F(ConfigDlgTest, socketStepFailuresShowTheirBoxCloseTheSocketAndStayOpen)
{
    struct Row {
        const char* name;
        std::function<void(DatagramRecord&)> fault;
        const char* text;
        size_t sockets;
    };
    // A failure in socket() creates nothing; every later failure happens after one socket was
    // opened.
    const Row rows[] = {
        {"socket()", [](DatagramRecord& s) { s.failSocket = true; }, "Error creating socket", 0},
        {"broadcast", [](DatagramRecord& s) { s.failOption = SO_BROADCAST; }, "setsockopt() failed", 1},
        {"receive time-out", [](DatagramRecord& s) { s.failOption = SO_RCVTIMEO; }, "setsockopt() failed", 1},
        {"short send", [](DatagramRecord& s) { s.send = DatagramRecord::Send::Short; }, "send() failed", 1},
        {"send error", [](DatagramRecord& s) { s.send = DatagramRecord::Send::Error; }, "send() failed", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The record is reset and then given this row's fault, so no fault carries over to the
        // next row.
        sockets = DatagramRecord{};
        row.fault(sockets);
        services.boxes.boxes.clear();
        const int result = Open([&](CConfigDlg&) { Click(CConfigDlg::IDC_OK); });
        EXPECT_EQ(result, QDialog::Rejected);
        ASSERT_EQ(services.boxes.boxes.size(), 1u);
        EXPECT_EQ(services.boxes.boxes[0].text, row.text);
        EXPECT_EQ(services.boxes.boxes[0].caption, "Socket Error");
        EXPECT_EQ(services.boxes.boxes[0].flags, unsigned{MB_OK | MB_ICONERROR});
        EXPECT_EQ(sockets.opened.size(), row.sockets);
        EXPECT_TRUE(AllSocketsClosed());
    }
}

// A dialog with no owner opens with blank fields. Its blank IP is then the first thing OK refuses.
TEST_F(ConfigDlgTest, withoutOwnerItOpensEmptyAndRefusesTheBlankAddress)
{
    // A second dialog on the same services; the step pushed next belongs to its DoModal call.
    CConfigDlg lone(services.services());
    services.dialogs.steps.push_back([&](QDialog& d) {
        d.findChild<QPushButton*>(ControlName(CConfigDlg::IDC_OK))->click();
        return d.result();
    });
    EXPECT_EQ(lone.DoModal(), QDialog::Rejected);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please enter a valid IP address."});
}

// Any dotted address typed into an address field lands as typed, with its dots or without,
// over an empty field or a filled one: a '.' right after a full octet moved on is absorbed.
// Every address field of both dialogs that have one.
TEST_F(ConfigDlgTest, anAddressTypedIntoEitherDialogsAddressFieldsLandsAsTyped)
{
    struct Row {
        const char* typed;
        const char* before;  // the field's text before; "" for an empty field
        const char* lands;
    };
    // Each address is typed once over a filled field and once over an empty one.
    const Row rows[] = {
        {"10.78.2.200", "10.77.0.11", "10.78.2.200"},  // "78" moves on, its '.' must not move again
        {"10.78.2.200", "", "10.78.2.200"},
        {"192.168.100.7", "10.77.0.11", "192.168.100.7"},
        {"192.168.100.7", "", "192.168.100.7"},
        {"10.1.1.1", "10.77.0.11", "10.1.1.1"},
        {"10.1.1.1", "", "10.1.1.1"},
        {"255.255.255.0", "10.77.0.11", "255.255.255.0"},
        {"255.255.255.0", "", "255.255.255.0"},
        {"1.2.3.4", "192.168.100.200", "1.2.3.4"},
        {"26.30.99.7", "1.2.3.4", "26.30.99.7"},
        {"255255255000", "", "255.255.255.0"},  // no dots: each full octet moves on
        {"26262626", "10.77.0.11", "26.26.26.26"},
        {"19216810010", "", "192.168.100.10"},
    };
    // Shows and activates the window, then for each row sets the starting text, enters the field
    // as Tab would, types the keys and compares the result.
    const auto typeEach = [&](QWidget& window, Ipv4AddressEdit* field, const char* name) {
        ASSERT_NE(field, nullptr) << name;
        window.show();
        QApplication::setActiveWindow(&window);
        for (const Row& row : rows) {
            field->SetText(row.before);
            field->setFocus(Qt::TabFocusReason);  // as Tab enters it: the first octet, all selected
            // Typing starts in the first octet; if focus landed elsewhere, the typed keys would go
            // to the wrong octet.
            ASSERT_TRUE(field->Octet(0)->hasFocus()) << name;
            TypeKeys(row.typed);
            EXPECT_EQ(field->Text(), row.lands) << name << ": " << row.typed << " over \"" << row.before << '"';
        }
    };

    // The five address fields of the configuration dialog are typed into while it is open.
    Open([&](CConfigDlg&) {
        const std::pair<int, const char*> fields[] = {{CConfigDlg::IDC_IP_ADDRESS, "IP address"},
                                                      {CConfigDlg::IDC_SUBNET_MASK, "subnet mask"},
                                                      {CConfigDlg::IDC_GATEWAY, "gateway"},
                                                      {CConfigDlg::IDC_DNS1, "DNS 1"},
                                                      {CConfigDlg::IDC_DNS2, "DNS 2"}};
        for (const auto& [id, name] : fields)
            typeEach(dlg, Address(id), name);
        // Hidden before the step returns, so the dialog is no longer shown when the monitor window
        // is activated.
        dlg.hide();
    });

    FakeOwner noClock;  // no clock selected: the monitor's address is typed
    // The monitor dialog is built directly and its one address field is typed into without a modal
    // run.
    CMonitorDlg monitor(services.services(), noClock);
    typeEach(monitor, monitor.findChild<Ipv4AddressEdit*>(ControlName(MonitorId::DeviceAddress)), "monitor");
    // Rejected at the end so the monitor dialog is left closed.
    monitor.reject();
}

}  // namespace
