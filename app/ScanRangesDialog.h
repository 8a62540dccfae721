#pragma once

#include "client/ScanSettings.h"
#include "platform/widgets/ModalDialog.h"

#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
struct Services;

// "Scan Ranges": the IPv4 ranges beyond the local segments that every scan of the windows
// also asks, each a.b.c.d/n or first-last, swept by paced unicast or reached by one
// subnet-directed broadcast, and the pace of the sweep. A range is read when it is added or
// replaced: a bad one is refused with a box naming it, and one larger than a /16 is taken
// only when the user confirms it. OK keeps the list in the user's settings; Cancel keeps
// nothing.
class ScanRangesDialog final : public ModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanRangesDialog)

public:
    enum ControlId : int {
        IDC_RANGE_LIST = 1001,
        IDC_RANGE = 1002,
        IDC_DIRECTED = 1003,
        IDC_ADD = 1004,
        IDC_REPLACE = 1005,
        IDC_REMOVE = 1006,
        IDC_RATE = 1007,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };
    // "255.255.255.255-255.255.255.255 directed" and room to spare.
    static constexpr int kRangeLimit = 48;

    // messageMode: Friendly or Verbose, for the boxes.
    ScanRangesDialog(Services& services, QWidget* parent, std::function<int()> messageMode);

    void OnInitDialog() override;
    void OnAdd();
    void OnReplace();
    void OnRemove();
    void OnOK();
    void accept() override;

    // The list as it stands in the dialog.
    const ScanSettings& Edited() const { return edited_; }

private:
    // The range typed, read; nullopt (with its box shown) when it is refused.
    std::optional<ScanRange> ReadTyped(const char* tag);
    void FillList(int select);
    void ShowSelected();

    Services& services_;
    std::function<int()> messageMode_;
    ScanSettings edited_;
    QListWidget* list_ = nullptr;
    QLineEdit* range_ = nullptr;
    QCheckBox* directed_ = nullptr;
    QPushButton* replace_ = nullptr;
    QPushButton* remove_ = nullptr;
    QSpinBox* rate_ = nullptr;
    // The directed box was last set from the selected range, not by the user.
    bool tickFromList_ = false;
};
