#pragma once

#include "app/Log.h"
#include "app/REReVurudovIva.h"
#include "platform/core/SocketCalls.h"
#include "platform/core/WindowTimer.h"
#include "sim/LabGuard.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QCoreApplication>

#include <cerrno>

#include <functional>
#include <memory>
#include <string>

// A main window on test services, in a fresh working directory.
class MainWindowFixture : public ::testing::Test {
protected:
    MainWindowFixture()
    {
        TestApplication();
        RefuseAllTraffic(services_.sockets.calls);
    }

    // Inside the network lab packets may go: sends and connect are the system's again (the
    // fixture's guard restores the refusals afterwards). Outside the lab they stay refused.
    void AllowLabTraffic()
    {
        std::string why;
        if (!InsideNetworkLab(&why)) {
            ADD_FAILURE() << "lab traffic outside the network lab: " << why;
            return;
        }
        SocketCalls& calls = services_.sockets.calls;
        const SocketCalls& system = SystemSocketCalls();
        calls.sendto = system.sendto;
        calls.sendmsg = system.sendmsg;
        calls.send = system.send;
        calls.connect = system.connect;
    }

    // A scan's Request is taken as sent, and nothing is sent: the scan listens until its
    // countdown ends. It goes out of "lo", which every machine has.
    void ScansSendNothing()
    {
        services_.host.interfaces = {{"lo", 0x7F000001u, true, 0xFF000000u}};
        services_.sockets.calls.sendmsg = [](int, const msghdr* message, int) -> ssize_t {
            size_t bytes = 0;
            for (size_t i = 0; i < message->msg_iovlen; ++i)
                bytes += message->msg_iov[i].iov_len;
            return static_cast<ssize_t>(bytes);
        };
    }

    REReVurudovIva& Window()
    {
        if (!window_) {
            window_ = std::make_unique<REReVurudovIva>(services_.services());
            window_->exitProcess = [this](int code) { exitCodes_.push_back(code); };
            window_->DeviceListBox().terminate = [this](int code) { terminations_.push_back(code); };
        }
        return *window_;
    }
    REReVurudovIva& InitialisedWindow()
    {
        EXPECT_TRUE(Window().OnInitDialog());
        return *window_;
    }
    void DestroyWindow() { window_.reset(); }

    // The main timer's handler `ticks` times, the test standing in for the timer, which it
    // leaves stopped.
    void Tick(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i) {
            Window().OnTimer(REReVurudovIva::kMainTimerId);
            Window().MainTimer().Stop();
        }
    }

    std::string Status() { return LabelText(Window(), REReVurudovIva::IDC_STATUS); }
    std::string Progress() { return LabelText(Window(), REReVurudovIva::IDC_PROGRESS); }
    std::string LogSize() { return LabelText(Window(), REReVurudovIva::IDC_LOG_SIZE); }
    std::string LogContents() { return ReadFile(dir_.Path() / "QVPcUtility.Log"); }
    std::vector<std::string> LogLines() { return LogTexts(LogContents()); }

    // Processes events until done() or the deadline (real milliseconds) passes. It sleeps
    // between events: a test that spins lets its own timers fall behind on a busy machine.
    static bool ProcessUntil(const std::function<bool()>& done, int deadlineMs)
    {
        return RunEventsUntil(done, deadlineMs);
    }

    ScopedTempDir dir_;
    TestServices services_;
    std::unique_ptr<REReVurudovIva> window_;
    std::vector<int> exitCodes_;
    std::vector<int> terminations_;
};
