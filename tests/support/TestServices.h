#pragma once

#include "platform/widgets/DialogRunner.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/core/HostClock.h"
#include "platform/core/HostInfo.h"
#include "platform/core/HostZoneRules.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "platform/widgets/UrlOpener.h"
#include "platform/core/Sockets.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Test doubles of the platform services: each records what it was asked and answers from
// what the test prepared.

// Records every box and answers from a queue of results (IDOK when the queue is empty).
class ScriptedMessageBoxes final : public MessageBoxes {
public:
    struct Box {
        QWidget* owner = nullptr;
        std::string text;
        std::string caption;
        unsigned flags = 0;
    };

    int Show(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags) override;

    std::vector<Box> boxes;
    std::deque<int> answers;
    // Called while a box is "showing" (after it was recorded, before it is answered).
    std::function<void(const Box&)> whileShowing;
};

// Records every request and answers from a queue of paths; an empty optional or an empty
// queue means the user cancelled.
class ScriptedFileDialogs final : public FileDialogs {
public:
    struct Request {
        QWidget* owner = nullptr;
        FileDialogRequest request;
    };

    bool Choose(QWidget* owner, const FileDialogRequest& request, std::string& path) override;

    std::vector<Request> requests;
    std::deque<std::optional<std::string>> answers;
};

// Drives each dialog with the next step of a queue (the step fills fields, clicks buttons
// and returns the dialog's result); QDialog::Rejected when the queue is empty.
class ScriptedDialogRunner final : public DialogRunner {
public:
    int Run(QDialog& dialog) override;

    std::deque<std::function<int(QDialog&)>> steps;
    std::vector<QDialog*> dialogsRun;
};

// A clock standing still at a time the test sets.
class FixedClock final : public HostClock {
public:
    FixedClock();  // 2015-04-21 12:00:00, a Tuesday

    int64_t NowSeconds() override { return seconds; }
    bool LocalNow(CalendarTime& out) override;

    // Sets the broken-down local time (Second..Year, DstFlag as given; Weekday and YearDay
    // are computed) and the seconds, counted as if local time were UTC.
    void Set(const CalendarTime& time);
    // Moves both forward (or back) by the given seconds, keeping them consistent.
    void Advance(int64_t delta);

    CalendarTime local;
    int64_t seconds = 0;
    bool failLocal = false;
};

class FakeHostInfo final : public HostInfo {
public:
    bool StartSocketLayer() override;
    void EndSocketLayer() override { ++ends; }
    bool HostName(std::string& out) override;
    bool Ipv4Addresses(const std::string& host, std::vector<uint32_t>& out) override;
    bool Ipv4Interfaces(std::vector<NetInterface>& out) override;

    std::string name = "testhost";
    std::vector<uint32_t> addresses{0x0A4D0001u};  // 10.77.0.1
    // The one-segment lab's PC interface; systemInterfaces lists the real ones instead.
    std::vector<NetInterface> interfaces{{"lan0", 0x0A4D0001u, true}};
    bool systemInterfaces = false;
    bool failInterfaces = false;
    bool failStart = false;
    bool failName = false;
    bool failLookup = false;
    int starts = 0;
    int ends = 0;
    std::vector<std::string> lookedUp;
};

class FakeZoneRules final : public HostZoneRules {
public:
    bool ZoneSeconds(int& out) override;
    bool DstBiasSeconds(int& out) override;
    bool Rules(ZoneTransition& daylightOut, ZoneTransition& standardOut) override;

    // New York by default.
    int zoneSeconds = 18000;
    int dstBiasSeconds = -3600;
    bool hasRules = true;
    ZoneTransition daylight{3, 2, 0, 2, 0, 0};
    ZoneTransition standard{11, 1, 0, 2, 0, 0};
    bool failZone = false;
    bool failBias = false;
};

class RecordingUrlOpener final : public UrlOpener {
public:
    void Open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

// One of each double, and the Services bundle that hands them to the code under test.
struct TestServices {
    TestServices() = default;
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    ScriptedDialogRunner dialogs;
    FixedClock clock;
    FakeHostInfo host;
    FakeZoneRules zone;
    RecordingUrlOpener urls;
    // Real sockets; a test changes sockets.calls to make their system calls fail or record.
    PosixSocketFactory sockets;
    Services bundle{boxes, files, dialogs, clock, host, zone, urls, sockets};

    Services& services() { return bundle; }
};
