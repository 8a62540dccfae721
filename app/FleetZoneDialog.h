#pragma once

#include "platform/widgets/ModalDialog.h"

#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
struct Services;

// "Set Time Zone & DST" of the fleet view, its first step: the UTC offset the selected clocks
// are to keep, typed as "UTC-05:00", "+5:30" or "-3". OK refuses an offset it cannot read
// with a box and stays open; the daylight-saving dialog follows.
class FleetZoneDialog final : public ModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetZoneDialog)

public:
    enum ControlId : int {
        IDC_UTC_OFFSET = 1001,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };
    static constexpr int kOffsetLimit = 9;  // "UTC+05:30"

    // messageMode: Friendly or Verbose, for the box of an offset it cannot read.
    FleetZoneDialog(Services& services, QWidget* parent, std::function<int()> messageMode);

    // The offset shown when it opens and, after OK, the one read: seconds east of UTC.
    int32_t secondsEast = 0;

    void OnInitDialog() override;
    void OnOK();
    void accept() override;

private:
    Services& services_;
    std::function<int()> messageMode_;
    QLineEdit* offset_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
