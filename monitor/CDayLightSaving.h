#pragma once

#include "platform/widgets/ModalDialog.h"
#include "protocol/Types.h"

#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
struct Services;

// "Configure Daylight Saving" (dialog 153): the daylight-saving shift and the dates and times
// of its two transitions in one year. OK checks them in order and writes the shift and both
// dates, each with its weekday, into the zone it edits (the monitor's clock zone, or the
// fleet view's); a shift of 0:00 clears both.
class CDayLightSaving final : public ModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CDayLightSaving)

public:
    static constexpr int IDD = 153;

    // Control ids (each control's objectName is "id" + its id).
    enum ControlId : int {
        IDC_DST_HOURS = 1109,
        IDC_DST_MINUTES = 1110,
        IDC_BEGIN_DATE = 1112,
        IDC_BEGIN_TIME = 1117,
        IDC_END_DATE = 1114,
        IDC_END_TIME = 1118,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };

    static constexpr int kOffsetLimit = 2;  // hours, minutes
    static constexpr int kDateLimit = 10;   // "MM/DD/YYYY"
    static constexpr int kTimeLimit = 8;    // "HH:MM:SS"

    // zone: what it edits, living as long as the dialog; messageMode: the message mode of its
    // boxes (Friendly or Verbose) when one is shown.
    CDayLightSaving(Services& services, QWidget* parent, TimeZoneRecord& zone, std::function<int()> messageMode);

    // DoModal opens it on the zone: QDialog::Accepted when every check passed and the zone's
    // DST offset and rules were replaced, QDialog::Rejected otherwise.
    void OnInitDialog() override;
    void OnOK();

    // Every way of accepting (OK, Enter) goes through the checks of OnOK.
    void accept() override;

private:
    // The six texts, in the order of the form.
    struct Texts {
        std::string hours, minutes;
        std::string beginDate, beginTime;
        std::string endDate, endTime;
    };

    void BuildForm();
    void PushForm();
    bool ReadForm();
    // The box of a failed check; the dialog then ends as cancelled.
    void Refuse(const char* text, const char* caption);

    Services& services_;
    TimeZoneRecord& zone_;
    std::function<int()> messageMode_;

    Texts texts_;
    int32_t dstOffset_ = 0;  // seconds
    CalendarTime begin_;     // into daylight saving
    CalendarTime end_;       // back to standard time

    QLineEdit* hours_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    QLineEdit* beginDate_ = nullptr;
    QLineEdit* beginTime_ = nullptr;
    QLineEdit* endDate_ = nullptr;
    QLineEdit* endTime_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
