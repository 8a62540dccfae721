#pragma once

#include "platform/widgets/ModalDialog.h"
#include "protocol/Types.h"

#include <memory>
#include <string>

class CMonitorDlg;
class QLineEdit;
class QPushButton;
class WindowTimer;
struct Services;

// "Set Date & Time" (dialog 154): the date and time that Set Clock sends. Both fields follow
// the PC's clock until the user puts the cursor into them; OK parses, normalises and checks
// them and writes the value into the monitor's clock time.
class CDate_Time final : public ModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CDate_Time)

public:
    static constexpr int IDD = 154;
    static constexpr int kTimerId = 110;
    static constexpr int kTimerPeriodMs = 10;

    // Control ids (each control's objectName is "id" + its id).
    enum ControlId : int {
        IDC_DATE = 1112,
        IDC_TIME = 1094,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };

    static constexpr int kDateLimit = 12;  // "MM/DD/YYYY" as typed
    static constexpr int kTimeLimit = 10;  // "HH:MM:SS" as typed

    CDate_Time(Services& services, CMonitorDlg& monitor);
    ~CDate_Time() override;

    // DoModal opens it on the monitor's clock time: QDialog::Accepted when the entry was
    // valid and written into the monitor's clock time, QDialog::Rejected otherwise.
    void OnInitDialog() override;
    void OnTimer(int id);
    void OnOK();

    // Every way of accepting (OK, Enter) goes through the checks of OnOK.
    void accept() override;
    void done(int result) override;

    const std::string& DateText() const { return dateText_; }
    const std::string& TimeText() const { return timeText_; }
    bool DateFollowsClock() const { return dateFollows_; }
    bool TimeFollowsClock() const { return timeFollows_; }
    bool TimerRunning() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The fields stop following the PC's clock.
    void OnEndDialog() override;

private:
    void BuildForm();
    void PushForm();
    bool ReadForm();
    void ShowDate(const CalendarTime& date);
    void ShowTime(const CalendarTime& time);
    void ErrorBox(const char* text, const char* caption);

    Services& services_;
    CMonitorDlg& monitor_;
    std::unique_ptr<WindowTimer> timer_;

    std::string dateText_;
    std::string timeText_;
    CalendarTime value_;      // the date and time being edited
    CalendarTime lastLocal_;  // the local time the fields were last compared with
    bool dateFollows_ = true;
    bool timeFollows_ = true;
    bool running_ = false;  // from OnInitDialog to the end of the dialog

    QLineEdit* date_ = nullptr;
    QLineEdit* time_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
