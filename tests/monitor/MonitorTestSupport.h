#pragma once

#include "monitor/CMonitorDlg.h"
#include "platform/core/HostClock.h"
#include "platform/widgets/Services.h"
#include "platform/core/Text.h"
#include "tests/monitor/FakeMainWindowLink.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Which clock the monitor reads: the test's fixed clock, or the system's for a monitor whose
// timer runs in real time against a clock in the network lab.
enum class MonitorClock { Fixed, System };

// A fresh temporary directory as the working directory, for the life of the object.
class ScopedWorkingDir {
public:
    ScopedWorkingDir()
    {
        previous_ = QDir::currentPath();
        // A fatal failure: the test body does not run in the wrong directory.
        if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
            [] { FAIL() << "no temporary working directory"; }();
    }
    ~ScopedWorkingDir() { QDir::setCurrent(previous_); }
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

    std::string Path() const { return Bytes(dir_.path()); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// The monitor on test services and a fake main window, in a fresh working directory. The
// test puts its socket stand-ins or its clock in place, then makes the monitor (MakeMonitor)
// or opens it (OpenMonitor); TearDown closes it while the stand-ins are still there.
class MonitorFixture : public testing::Test {
protected:
    explicit MonitorFixture(MonitorClock clock = MonitorClock::Fixed)
    {
        if (clock == MonitorClock::System) {
            systemClock_ = CreateSystemClock();
            systemServices_ = std::make_unique<Services>(Services{services.boxes, services.files, services.dialogs,
                                                                  *systemClock_, services.host, services.zone,
                                                                  services.urls, services.sockets});
        }
    }

    void TearDown() override { CloseMonitor(); }

    // The services the monitor is made with, and the PC's clock among them.
    Services& MonitorServices() { return systemServices_ ? *systemServices_ : services.services(); }
    HostClock& PcClock() { return MonitorServices().clock; }

    // Makes the main window's selected device the clock at address, with its command port.
    void SelectClock(const std::string& address, const std::string& port = "30998")
    {
        link.device.IPAddr = address;
        link.device.CMDPort = port;
    }

    CMonitorDlg& MakeMonitor()
    {
        dlg = std::make_unique<CMonitorDlg>(MonitorServices(), link);
        return *dlg;
    }
    // Opens the monitor on the selected device, made first when there is none yet.
    void OpenMonitor()
    {
        if (!dlg)
            MakeMonitor();
        dlg->show();
    }
    // Closes the monitor and destroys it, and its connection with it.
    void CloseMonitor()
    {
        if (dlg)
            dlg->reject();
        dlg.reset();
    }

    // The monitor's 10 ms timer handler, `ticks` times, the test standing in for the timer.
    void Tick(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i)
            dlg->OnTimer(CMonitorDlg::kTimerId);
    }

    QLineEdit* Edit(int id) const { return dynamic_cast<QLineEdit*>(dlg->Control(id)); }
    QAbstractButton* Button(int id) const { return dynamic_cast<QAbstractButton*>(dlg->Control(id)); }
    void Click(int id) { Button(id)->click(); }
    bool Enabled(int id) const { return dlg->Control(id)->isEnabled(); }
    std::string Text(int id) const { return Bytes(Edit(id)->text()); }
    std::string StatusLine() const { return Bytes(dynamic_cast<QLabel*>(dlg->Control(MonitorId::Status))->text()); }
    StatusQueryState State() const { return dlg->QueryState().state; }

    bool Logged(const std::string& text) const
    {
        return std::find(link.log.begin(), link.log.end(), text) != link.log.end();
    }
    size_t LoggedStartingWith(const std::string& start) const
    {
        return static_cast<size_t>(std::count_if(link.log.begin(), link.log.end(), [&](const std::string& line) {
            return line.compare(0, start.size(), start) == 0;
        }));
    }
    // Text and caption of every box shown.
    std::vector<std::pair<std::string, std::string>> Boxes() const
    {
        std::vector<std::pair<std::string, std::string>> boxes;
        for (const auto& box : services.boxes.boxes)
            boxes.emplace_back(box.text, box.caption);
        return boxes;
    }
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> captions;
        for (const auto& box : services.boxes.boxes)
            captions.push_back(box.caption);
        return captions;
    }

    // A file of the working directory, by its full path.
    std::string Path(const std::string& name) const { return workDir_.Path() + "/" + name; }

    // Destroyed from the last: the monitor first, the working directory last.
    ScopedWorkingDir workDir_;
    TestServices services;
    std::unique_ptr<HostClock> systemClock_;
    std::unique_ptr<Services> systemServices_;
    FakeMainWindowLink link;
    std::unique_ptr<CMonitorDlg> dlg;
};
