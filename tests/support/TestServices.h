#pragma once

#include "platform/widgets/DialogRunner.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Services.h"
#include "platform/widgets/UrlOpener.h"
#include "tests/support/CoreTestServices.h"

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
