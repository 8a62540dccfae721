#pragma once

#include "platform/widgets/ModalDialog.h"
#include "protocol/DeviceRecord.h"

#include <string>

class Ipv4AddressEdit;
class MainWindowLink;
class QCheckBox;
class QLineEdit;
class QPushButton;
struct Services;

// "Network Configuration" (dialog 133): shows the selected device's network settings, checks
// the edited ones and broadcasts them in one Change packet. Ends with OK only after the
// whole packet was handed to the network; nothing is received.
class CConfigDlg final : public ModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CConfigDlg)

public:
    static constexpr int IDD = 133;

    // Control ids (each control's objectName is "id" + its id).
    enum ControlId : int {
        IDC_PRODUCT_TYPE = 1085,
        IDC_DEVICE_NAME = 1084,
        IDC_SERIAL_NUMBER = 1014,
        IDC_MAC_ADDRESS = 1079,
        IDC_IP_ADDRESS = 1013,
        IDC_COMMAND_PORT = 1018,
        IDC_SUBNET_MASK = 1006,
        IDC_GATEWAY = 1007,
        IDC_DNS1 = 1008,
        IDC_DNS2 = 1009,
        IDC_DNS_HOST_NAME = 1083,
        IDC_USE_DHCP = 1020,
        IDC_ANNOUNCE_ENABLE = 1124,
        IDC_ANNOUNCE = 1112,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };

    // Most characters each edit takes.
    static constexpr int kProductTypeLimit = 32;
    static constexpr int kDeviceNameLimit = 16;
    static constexpr int kSerialNumberLimit = 9;
    static constexpr int kMacAddressLimit = 17;
    static constexpr int kCommandPortLimit = 5;
    static constexpr int kDnsHostNameLimit = 16;
    static constexpr int kAnnounceLimit = 4;

    explicit CConfigDlg(Services& services, QWidget* parent = nullptr);

    // The main window's link, set once at start-up; without one the dialog opens empty.
    void SetOwner(MainWindowLink* owner) { owner_ = owner; }

    // DoModal opens it on the owner's SelectedDevice: QDialog::Accepted when the Change
    // packet was sent, QDialog::Rejected otherwise.
    void OnInitDialog() override;
    void OnClickedUseDhcp();
    void OnClickedAnnounce();
    void OnOK();

    // Every way of accepting (OK, Enter) goes through the checks of OnOK.
    void accept() override;

    // The model: the device's fields (after OK, the values sent) and the two flags.
    const DeviceRecord& Fields() const { return fields_; }
    bool DhcpFlag() const { return dhcp_; }
    bool AnnounceFlag() const { return announce_; }

private:
    void BuildForm();
    void WireHandlers();
    void PushForm();
    // Takes the form into the model; false (after the data exchange's own warning) when an
    // edit holds more than its limit.
    bool ReadForm();
    void EnableForDhcp(bool dhcp);
    void ErrorBox(const std::string& text, const std::string& caption);

    Services& services_;
    MainWindowLink* owner_ = nullptr;

    DeviceRecord fields_;
    bool dhcp_ = false;
    bool announce_ = false;

    QLineEdit* productType_ = nullptr;
    QLineEdit* deviceName_ = nullptr;
    QLineEdit* serialNumber_ = nullptr;
    QLineEdit* macAddress_ = nullptr;
    Ipv4AddressEdit* ipAddress_ = nullptr;
    QLineEdit* commandPort_ = nullptr;
    Ipv4AddressEdit* subnetMask_ = nullptr;
    Ipv4AddressEdit* gateway_ = nullptr;
    Ipv4AddressEdit* dns1_ = nullptr;
    Ipv4AddressEdit* dns2_ = nullptr;
    QLineEdit* dnsHostName_ = nullptr;
    QCheckBox* useDhcp_ = nullptr;
    QCheckBox* announceEnable_ = nullptr;
    QLineEdit* announceEdit_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
