#include "app/CConfigDlg.h"

#include "monitor/MainWindowLink.h"
#include "platform/widgets/DataExchange.h"
#include "client/ClockCommander.h"
#include "client/EngineReports.h"
#include "client/EngineTags.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/FormBuilder.h"
#include "platform/widgets/Ipv4AddressEdit.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "platform/core/Text.h"
#include "protocol/ChangePacket.h"
#include "protocol/Report.h"
#include "protocol/Settings.h"
#include "protocol/TagCodec.h"
#include "protocol/TextParsers.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr const char* kOnOkTag = "<CConfigDlg::OnOK()> ";
// The Change's reports name the dialog's handler.
constexpr EngineTags kConfigDlgTags{.change = kOnOkTag};
constexpr char kAnnounceOff = '0';  // the Announce text of a clock that does not announce

// Template geometry, dialog units.
constexpr int kDialogWidth = 372;
constexpr int kDialogHeight = 127;
constexpr int kLabelWidth = 58;
constexpr int kFieldWidth = 86;
constexpr int kFieldHeight = 12;
constexpr int kLabelHeight = 8;
constexpr int kLabelDrop = 2;  // a label's top below its field's top
constexpr int kColumnA = 7;
constexpr int kColumnB = 160;
constexpr int kFieldOffset = 59;  // field's left after its label's left
constexpr int kColumnC = 314;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kRows[] = {8, 26, 44, 62, 80};
constexpr int kLastRow = 107;

// The label of the field whose top left is (x, y), and the field itself.
constexpr DuRect LabelAt(int x, int y)
{
    return {x, y + kLabelDrop, kLabelWidth, kLabelHeight};
}

constexpr DuRect FieldAt(int x, int y)
{
    return {x + kFieldOffset, y, kFieldWidth, kFieldHeight};
}

}  // namespace

CConfigDlg::CConfigDlg(Services& services, QWidget* parent)
    : ModalDialog(services.dialogs, parent), services_(services)
{
    BuildForm();
    WireHandlers();
}

void CConfigDlg::BuildForm()
{
    setWindowTitle(QStringLiteral("Network Configuration"));
    setFont(DialogFont());
    FormBuilder form(*this, Controls());
    const DialogUnits& du = form.Units();
    setFixedSize(du.X(kDialogWidth), du.Y(kDialogHeight));

    // Created in reading order, which is also the tab order. Each label names the field
    // beside it (its buddy) for assistive technology.
    QLabel* label = nullptr;
    label = form.Label("Product Type: ", LabelAt(kColumnA, kRows[0]));
    productType_ = form.Edit(IDC_PRODUCT_TYPE, FieldAt(kColumnA, kRows[0]), {.readOnly = true});
    label->setBuddy(productType_);
    label = form.Label("Device Name: ", LabelAt(kColumnB, kRows[0]));
    deviceName_ = form.Edit(IDC_DEVICE_NAME, FieldAt(kColumnB, kRows[0]));
    label->setBuddy(deviceName_);

    label = form.Label("Serial Number:", LabelAt(kColumnA, kRows[1]));
    serialNumber_ = form.Edit(IDC_SERIAL_NUMBER, FieldAt(kColumnA, kRows[1]));
    label->setBuddy(serialNumber_);
    label = form.Label("MAC Address", LabelAt(kColumnB, kRows[1]));
    macAddress_ = form.Edit(IDC_MAC_ADDRESS, FieldAt(kColumnB, kRows[1]));
    label->setBuddy(macAddress_);

    label = form.Label("IP Address:", LabelAt(kColumnA, kRows[2]));
    ipAddress_ = form.Add(IDC_IP_ADDRESS, new Ipv4AddressEdit(this), FieldAt(kColumnA, kRows[2]));
    label->setBuddy(ipAddress_);
    label = form.Label("Command Port:", LabelAt(kColumnB, kRows[2]));
    commandPort_ = form.Edit(IDC_COMMAND_PORT, FieldAt(kColumnB, kRows[2]));
    label->setBuddy(commandPort_);

    label = form.Label("Subnet Mask:", LabelAt(kColumnA, kRows[3]));
    subnetMask_ = form.Add(IDC_SUBNET_MASK, new Ipv4AddressEdit(this), FieldAt(kColumnA, kRows[3]));
    label->setBuddy(subnetMask_);
    label = form.Label("Default Gateway", LabelAt(kColumnB, kRows[3]));
    gateway_ = form.Add(IDC_GATEWAY, new Ipv4AddressEdit(this), FieldAt(kColumnB, kRows[3]));
    label->setBuddy(gateway_);

    label = form.Label("DNS1: ", LabelAt(kColumnA, kRows[4]));
    dns1_ = form.Add(IDC_DNS1, new Ipv4AddressEdit(this), FieldAt(kColumnA, kRows[4]));
    label->setBuddy(dns1_);
    label = form.Label("DNS2: ", LabelAt(kColumnB, kRows[4]));
    dns2_ = form.Add(IDC_DNS2, new Ipv4AddressEdit(this), FieldAt(kColumnB, kRows[4]));
    label->setBuddy(dns2_);

    label = form.Label("DNS Host Name: ", LabelAt(kColumnA, kLastRow));
    dnsHostName_ = form.Edit(IDC_DNS_HOST_NAME, FieldAt(kColumnA, kLastRow));
    label->setBuddy(dnsHostName_);
    constexpr int kAnnounceLabelAbove = 12;
    constexpr int kAnnounceEditWidth = 28;
    constexpr int kSecondsGap = 4;
    constexpr int kSecondsWidth = 40;
    constexpr int kCheckHeight = 10;
    form.Label("Announce: ", LabelAt(kColumnB, kLastRow - kAnnounceLabelAbove));
    announceEnable_ =
        form.Check(IDC_ANNOUNCE_ENABLE, "Enable  Every: ", {kColumnB, kLastRow + 1, kLabelWidth, kCheckHeight});
    announceEdit_ = form.Edit(IDC_ANNOUNCE, {kColumnB + kFieldOffset, kLastRow, kAnnounceEditWidth, kFieldHeight},
                              {.align = Qt::AlignHCenter});
    announceEdit_->setAccessibleName(QStringLiteral("Announce every, seconds"));
    form.Label("Seconds", {kColumnB + kFieldOffset + kAnnounceEditWidth + kSecondsGap, kLastRow + kLabelDrop,
                           kSecondsWidth, kLabelHeight});

    constexpr int kCancelTop = 25;
    constexpr int kDhcpTop = 47;
    constexpr int kDhcpWidth = 52;
    ok_ = form.Button(IDC_OK, "OK", {kColumnC, kRows[0], kButtonWidth, kButtonHeight}, {.isDefault = true});
    cancel_ = form.Button(IDC_CANCEL, "Cancel", {kColumnC, kCancelTop, kButtonWidth, kButtonHeight});
    useDhcp_ = form.Check(IDC_USE_DHCP, "Use DHCP", {kColumnC, kDhcpTop, kDhcpWidth, kCheckHeight});
}

void CConfigDlg::WireHandlers()
{
    connect(ok_, &QPushButton::clicked, this, &CConfigDlg::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &CConfigDlg::reject);
    connect(useDhcp_, &QCheckBox::clicked, this, &CConfigDlg::OnClickedUseDhcp);
    connect(announceEnable_, &QCheckBox::clicked, this, &CConfigDlg::OnClickedAnnounce);
}

void CConfigDlg::OnInitDialog()
{
    fields_ = owner_ ? owner_->GetSelectedDevice() : DeviceRecord{};

    serialNumber_->setEnabled(true);
    macAddress_->setEnabled(true);

    ipAddress_->SetText(fields_.IPAddr);
    subnetMask_->SetText(fields_.SubnetMask);
    gateway_->SetText(fields_.Gateway);
    dns1_->SetText(fields_.DNS1);
    dns2_->SetText(fields_.DNS2);

    commandPort_->setEnabled(!fields_.CMDPort.empty());

    dhcp_ = FindText(fields_.DHCP.c_str(), static_cast<unsigned>(fields_.DHCP.size()), "Enable") != nullptr;
    EnableForDhcp(dhcp_);

    unsigned digits = 0;
    char stop = '\0';
    int32_t seconds = 0;
    ScanDigits(fields_.Announce.c_str(), static_cast<unsigned>(fields_.Announce.size()), digits, stop, seconds);
    announce_ = seconds != 0;
    announceEdit_->setEnabled(announce_);

    PushForm();
    deviceName_->setFocus(Qt::OtherFocusReason);
}

void CConfigDlg::PushForm()
{
    PushText(productType_, fields_.ProductType, kProductTypeLimit);
    PushText(deviceName_, fields_.DevName, kDeviceNameLimit);
    PushText(serialNumber_, fields_.SerialNum, kSerialNumberLimit);
    PushText(macAddress_, fields_.MacAddr, kMacAddressLimit);
    PushText(commandPort_, fields_.CMDPort, kCommandPortLimit);
    PushText(dnsHostName_, fields_.DNSHostName, kDnsHostNameLimit);
    PushText(announceEdit_, fields_.Announce, kAnnounceLimit);
    useDhcp_->setChecked(dhcp_);
    announceEnable_->setChecked(announce_);
}

bool CConfigDlg::ReadForm()
{
    dhcp_ = useDhcp_->isChecked();
    announce_ = announceEnable_->isChecked();
    fields_.IPAddr = ipAddress_->Text();
    fields_.SubnetMask = subnetMask_->Text();
    fields_.Gateway = gateway_->Text();
    fields_.DNS1 = dns1_->Text();
    fields_.DNS2 = dns2_->Text();
    // Product Type is read-only: it keeps the device's value, however long. So does every
    // edit that is disabled at the time.
    MessageBoxes& boxes = services_.boxes;
    return ReadEditableText(deviceName_, fields_.DevName, kDeviceNameLimit, boxes, this)
           && ReadEditableText(serialNumber_, fields_.SerialNum, kSerialNumberLimit, boxes, this)
           && ReadEditableText(macAddress_, fields_.MacAddr, kMacAddressLimit, boxes, this)
           && ReadEditableText(commandPort_, fields_.CMDPort, kCommandPortLimit, boxes, this)
           && ReadEditableText(dnsHostName_, fields_.DNSHostName, kDnsHostNameLimit, boxes, this)
           && ReadEditableText(announceEdit_, fields_.Announce, kAnnounceLimit, boxes, this);
}

void CConfigDlg::EnableForDhcp(bool dhcp)
{
    ipAddress_->setEnabled(!dhcp);
    subnetMask_->setEnabled(!dhcp);
    gateway_->setEnabled(!dhcp);
    dnsHostName_->setEnabled(dhcp);
}

void CConfigDlg::OnClickedUseDhcp()
{
    ReadForm();
    EnableForDhcp(dhcp_);
}

void CConfigDlg::OnClickedAnnounce()
{
    if (!ReadForm()) {
        // The form still holds text the model did not take; reloading it would lose that.
        if (!announce_) {
            fields_.Announce.assign(1, kAnnounceOff);
            announceEdit_->setText(QString(QLatin1Char(kAnnounceOff)));
        }
        announceEdit_->setEnabled(announce_);
        return;
    }
    if (!announce_)
        fields_.Announce.assign(1, kAnnounceOff);
    announceEdit_->setEnabled(announce_);
    PushForm();
    if (announce_) {
        announceEdit_->setFocus(Qt::OtherFocusReason);
        announceEdit_->selectAll();
    }
}

void CConfigDlg::accept()
{
    OnOK();
}

void CConfigDlg::OnOK()
{
    if (!ReadForm())
        return;

    const DeviceRecord reported = owner_ ? owner_->GetSelectedDevice() : DeviceRecord{};
    if (const std::optional<ChangeProblem> problem = CheckChange(fields_, reported, dhcp_)) {
        ErrorBox(problem->text, problem->caption);
        return;
    }

    // Out of the interface the device answered on: the broadcast reaches its segment, not
    // only the one of the default route.
    // The Change's reports: boxes of the dialog; it shows no status.
    ReportFunctions reports;
    reports.box = [this](const std::string& tag, const std::string& text, const std::string& caption, unsigned flags) {
        const int mode = owner_ ? owner_->GetMessageMode() : Friendly;
        return services_.boxes.Show(this, ComposeReport(mode, tag, text), caption, flags);
    };
    reports.socketErrorBox = [&reports](const std::string& tag, const std::string& text, const std::string& caption,
                                        int32_t) { return reports.box(tag, text, caption, MB_OK | MB_ICONERROR); };
    ClockCommander commander(services_.Core(), reports, nullptr, kConfigDlgTags);
    if (!commander.Change(reported, fields_, dhcp_))
        return;
    ModalDialog::accept();
}

void CConfigDlg::ErrorBox(const std::string& text, const std::string& caption)
{
    const int mode = owner_ ? owner_->GetMessageMode() : Friendly;
    services_.boxes.Show(this, ComposeReport(mode, kOnOkTag, text), caption, MB_OK | MB_ICONERROR);
}
