#pragma once

// The main window on the lab's real interfaces and sockets, with the steps a technician's
// round takes: scan, select a clock, change its address, reboot it from the monitor.

#include "app/CConfigDlg.h"
#include "monitor/CMonitorDlg.h"
#include "platform/widgets/ControlName.h"
#include "platform/widgets/Ipv4AddressEdit.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/support/SimProcess.h"

#include <QAbstractButton>
#include <QPushButton>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

class LabWindowFixture : public MainWindowFixture {
protected:
    static constexpr int kScanWaitMs = 20000;
    static constexpr int kWaitMs = 10000;  // an upper bound for what must come; waits end when it has

    LabWindowFixture()
    {
        AllowLabTraffic();
        // The window sees the lab's real interfaces.
        services_.host.systemInterfaces = true;
    }

    void Scan()
    {
        REReVurudovIva& w = Window();
        w.findChild<QPushButton*>(ControlName(REReVurudovIva::IDC_SCAN))->click();
        WaitForScanEnd();
    }
    void WaitForScanEnd()
    {
        REReVurudovIva& w = Window();
        ASSERT_TRUE(ProcessUntil([&] { return !w.ScanRunning() && !w.ScanPending(); }, kScanWaitMs));
        QCoreApplication::processEvents();  // the rows the worker posted
    }
    // The addresses listed, of the clocks that answered on interfaceName ("*": all).
    std::set<std::string> Listed(const std::string& interfaceName = "*")
    {
        std::set<std::string> addresses;
        for (const DeviceRecord& r : Window().DeviceListCopy()) {
            if (interfaceName == "*" || r.Interface == interfaceName)
                addresses.insert(r.IPAddr);
        }
        return addresses;
    }
    // Selects the row of the clock at address; false when it is not listed.
    bool Select(const std::string& address)
    {
        const std::vector<DeviceRecord> records = Window().DeviceListCopy();
        const auto it =
            std::find_if(records.begin(), records.end(), [&](const DeviceRecord& r) { return r.IPAddr == address; });
        if (it == records.end())
            return false;
        Window().DeviceListBox().SelectRow(static_cast<int>(it - records.begin()));
        return true;
    }

    // Network Configure gives the listed clock at `clock` a new address; the clock restarts on
    // it while the notice is up, and the scan that follows ends.
    void ChangeAddress(const std::string& clock, const std::string& newAddress)
    {
        ASSERT_TRUE(Select(clock));
        services_.dialogs.steps.push_back([newAddress](QDialog& d) {
            d.findChild<Ipv4AddressEdit*>(ControlName(CConfigDlg::IDC_IP_ADDRESS))->SetText(newAddress.c_str());
            d.findChild<QPushButton*>(ControlName(CConfigDlg::IDC_OK))->click();
            return d.result();
        });
        bool restarted = false;
        services_.boxes.whileShowing = [&](const ScriptedMessageBoxes::Box& box) {
            if (box.caption == "CONFIGURATION UPDATED!")
                restarted = RunEventsUntil([&] { return CommandPortAccepts(newAddress); }, kWaitMs);
        };
        Window().OnClickedNetconfigure();
        EXPECT_TRUE(restarted) << "the clock came back on " << newAddress;
        ASSERT_FALSE(services_.boxes.boxes.empty());
        EXPECT_EQ(services_.boxes.boxes.back().caption, "CONFIGURATION UPDATED!");
        services_.boxes.whileShowing = {};
        WaitForScanEnd();
    }

    // ReBoot from the monitor on the listed clock at `clock`: while the notice is up the clock
    // restarts (its command port refuses, then accepts again); the scan that follows ends.
    void Reboot(const std::string& clock)
    {
        ASSERT_TRUE(Select(clock));
        services_.dialogs.steps.push_back([&](QDialog& dialog) {
            auto& monitor = dynamic_cast<CMonitorDlg&>(dialog);
            dialog.show();
            EXPECT_TRUE(RunEventsUntil([&] { return monitor.Control(MonitorId::GetStatus)->isEnabled(); }, kWaitMs))
                << "the monitor connects to the clock";
            static_cast<QAbstractButton*>(monitor.Control(MonitorId::ReBoot))->click();
            return dialog.result();
        });
        bool wentDown = false;
        bool cameBack = false;
        services_.boxes.whileShowing = [&](const ScriptedMessageBoxes::Box& box) {
            if (box.caption != "DEVICE REBOOTED!")
                return;
            wentDown = RunEventsUntil([&] { return !CommandPortAccepts(clock); }, kWaitMs);
            cameBack = RunEventsUntil([&] { return CommandPortAccepts(clock); }, kWaitMs);
        };
        Window().OnButtonMonitor();
        services_.boxes.whileShowing = {};
        EXPECT_TRUE(wentDown);
        EXPECT_TRUE(cameBack);
        WaitForScanEnd();
    }
};
