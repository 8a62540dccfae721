#include "app/CConfigDlg.h"

#include "monitor/MainWindowLink.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/DataExchange.h"
#include "client/ClockCommander.h"
#include "client/EngineReports.h"
#include "platform/widgets/DialogRunner.h"
#include "platform/widgets/DialogUnits.h"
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

template <typename Widget>
Widget* MakeControl(QWidget* parent, int id)
{
    auto* widget = new Widget(parent);
    widget->setObjectName(ControlName(id));
    return widget;
}

void AddLabel(QWidget* parent, const DialogUnits& du, const char* text, int x, int y, int width = kLabelWidth)
{
    auto* label = new QLabel(Latin1(text), parent);
    du.Place(label, x, y, width, kLabelHeight);
}

}  // namespace

CConfigDlg::CConfigDlg(Services& services, QWidget* parent) : QDialog(parent), services_(services)
{
    BuildForm();
    WireHandlers();
}

void CConfigDlg::BuildForm()
{
    setWindowTitle(QStringLiteral("Network Configuration"));
    setFont(DialogFont());
    const DialogUnits du(font());
    setFixedSize(du.X(kDialogWidth), du.Y(kDialogHeight));

    const auto edit = [&](int id, int x, int y) {
        auto* e = MakeControl<QLineEdit>(this, id);
        du.Place(e, x + kFieldOffset, y, kFieldWidth, kFieldHeight);
        return e;
    };
    const auto address = [&](int id, int x, int y) {
        auto* a = MakeControl<Ipv4AddressEdit>(this, id);
        du.Place(a, x + kFieldOffset, y, kFieldWidth, kFieldHeight);
        return a;
    };

    // Created in reading order, which is also the tab order.
    AddLabel(this, du, "Product Type: ", kColumnA, kRows[0] + kLabelDrop);
    productType_ = edit(IDC_PRODUCT_TYPE, kColumnA, kRows[0]);
    productType_->setReadOnly(true);
    AddLabel(this, du, "Device Name: ", kColumnB, kRows[0] + kLabelDrop);
    deviceName_ = edit(IDC_DEVICE_NAME, kColumnB, kRows[0]);

    AddLabel(this, du, "Serial Number:", kColumnA, kRows[1] + kLabelDrop);
    serialNumber_ = edit(IDC_SERIAL_NUMBER, kColumnA, kRows[1]);
    AddLabel(this, du, "MAC Address", kColumnB, kRows[1] + kLabelDrop);
    macAddress_ = edit(IDC_MAC_ADDRESS, kColumnB, kRows[1]);

    AddLabel(this, du, "IP Address:", kColumnA, kRows[2] + kLabelDrop);
    ipAddress_ = address(IDC_IP_ADDRESS, kColumnA, kRows[2]);
    AddLabel(this, du, "Command Port:", kColumnB, kRows[2] + kLabelDrop);
    commandPort_ = edit(IDC_COMMAND_PORT, kColumnB, kRows[2]);

    AddLabel(this, du, "Subnet Mask:", kColumnA, kRows[3] + kLabelDrop);
    subnetMask_ = address(IDC_SUBNET_MASK, kColumnA, kRows[3]);
    AddLabel(this, du, "Default Gateway", kColumnB, kRows[3] + kLabelDrop);
    gateway_ = address(IDC_GATEWAY, kColumnB, kRows[3]);

    AddLabel(this, du, "DNS1: ", kColumnA, kRows[4] + kLabelDrop);
    dns1_ = address(IDC_DNS1, kColumnA, kRows[4]);
    AddLabel(this, du, "DNS2: ", kColumnB, kRows[4] + kLabelDrop);
    dns2_ = address(IDC_DNS2, kColumnB, kRows[4]);

    AddLabel(this, du, "DNS Host Name: ", kColumnA, kLastRow + kLabelDrop);
    dnsHostName_ = edit(IDC_DNS_HOST_NAME, kColumnA, kLastRow);
    constexpr int kAnnounceLabelAbove = 12;
    constexpr int kAnnounceEditWidth = 28;
    constexpr int kSecondsGap = 4;
    constexpr int kSecondsWidth = 40;
    constexpr int kCheckHeight = 10;
    AddLabel(this, du, "Announce: ", kColumnB, kLastRow - kAnnounceLabelAbove + kLabelDrop);
    announceEnable_ = MakeControl<QCheckBox>(this, IDC_ANNOUNCE_ENABLE);
    announceEnable_->setText(QStringLiteral("Enable  Every: "));
    du.Place(announceEnable_, kColumnB, kLastRow + 1, kLabelWidth, kCheckHeight);
    announceEdit_ = MakeControl<QLineEdit>(this, IDC_ANNOUNCE);
    announceEdit_->setAlignment(Qt::AlignCenter);
    du.Place(announceEdit_, kColumnB + kFieldOffset, kLastRow, kAnnounceEditWidth, kFieldHeight);
    AddLabel(this, du, "Seconds", kColumnB + kFieldOffset + kAnnounceEditWidth + kSecondsGap,
             kLastRow + kLabelDrop, kSecondsWidth);

    constexpr int kCancelTop = 25;
    constexpr int kDhcpTop = 47;
    constexpr int kDhcpWidth = 52;
    ok_ = MakeControl<QPushButton>(this, IDC_OK);
    ok_->setText(QStringLiteral("OK"));
    ok_->setDefault(true);
    du.Place(ok_, kColumnC, kRows[0], kButtonWidth, kButtonHeight);
    cancel_ = MakeControl<QPushButton>(this, IDC_CANCEL);
    cancel_->setText(QStringLiteral("Cancel"));
    du.Place(cancel_, kColumnC, kCancelTop, kButtonWidth, kButtonHeight);
    useDhcp_ = MakeControl<QCheckBox>(this, IDC_USE_DHCP);
    useDhcp_->setText(QStringLiteral("Use DHCP"));
    du.Place(useDhcp_, kColumnC, kDhcpTop, kDhcpWidth, kCheckHeight);
}

void CConfigDlg::WireHandlers()
{
    connect(ok_, &QPushButton::clicked, this, &CConfigDlg::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &CConfigDlg::reject);
    connect(useDhcp_, &QCheckBox::clicked, this, &CConfigDlg::OnClickedUseDhcp);
    connect(announceEnable_, &QCheckBox::clicked, this, &CConfigDlg::OnClickedAnnounce);
}

int CConfigDlg::DoModal()
{
    OnInitDialog();
    setResult(QDialog::Rejected);
    return services_.dialogs.Run(*this);
}

void CConfigDlg::OnInitDialog()
{
    fields_ = owner_ ? owner_->GetSelectedDevice() : SelectedDeviceFields{};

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

// The Change's reports: boxes of the dialog; it shows no status.
class CConfigDlg::BoxReports final : public EngineReports {
public:
    explicit BoxReports(CConfigDlg& dialog) : dialog_(dialog) {}
    void Status(const std::string&, const std::string&) override {}
    void Progress(const std::string&, const std::string&) override {}
    void Log(const std::string&, const std::string&) override {}
    int Box(const std::string& sourceTag, const std::string& text, const std::string& caption,
            unsigned flags) override
    {
        const int mode = dialog_.owner_ ? dialog_.owner_->GetMessageMode() : Friendly;
        return dialog_.services_.boxes.Show(&dialog_, ComposeReport(mode, sourceTag, text), caption, flags);
    }
    int SocketErrorBox(const std::string& sourceTag, const std::string& text, const std::string& caption,
                       int32_t) override
    {
        return Box(sourceTag, text, caption, MB_OK | MB_ICONERROR);
    }
    void Transfer(size_t, size_t) override {}

private:
    CConfigDlg& dialog_;
};

void CConfigDlg::OnOK()
{
    if (!ReadForm())
        return;

    const SelectedDeviceFields reported = owner_ ? owner_->GetSelectedDevice() : SelectedDeviceFields{};
    if (const std::optional<ChangeProblem> problem = CheckChange(fields_, reported, dhcp_)) {
        ErrorBox(problem->text, problem->caption);
        return;
    }

    // Out of the interface the device answered on: the broadcast reaches its segment, not
    // only the one of the default route.
    BoxReports reports(*this);
    ClockCommander commander(services_.Core(), reports);
    if (!commander.Change(fields_, dhcp_))
        return;
    QDialog::accept();
}

void CConfigDlg::ErrorBox(const std::string& text, const std::string& caption)
{
    const int mode = owner_ ? owner_->GetMessageMode() : Friendly;
    services_.boxes.Show(this, ComposeReport(mode, kOnOkTag, text), caption, MB_OK | MB_ICONERROR);
}
