#pragma once

#include "client/EngineTags.h"
#include "platform/core/CoreServices.h"
#include "protocol/ConfigPackets.h"
#include "protocol/DeviceRecord.h"
#include "transfer/ConfigurationFile.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class DatagramSocket;
class EngineReports;

// Configuration dump into a file and load from a file: one UDP request to the clock's own
// address and its reply each. The monitor's dump and load, and the manufacturing test's
// load of the standard file, each with the reports of its window.
//
// A transfer either runs to its end in the call (Wait::Blocking: the windows wait, as they
// always have) or returns Pending and ends from the event loop with onFinished
// (Wait::Events: many transfers at once).
class ConfigTransfer final {
public:
    enum class Wait { Blocking, Events };
    enum class Outcome { Pending, Ok, Failed };
    // The reports of one kind of transfer.
    struct Texts;

    ConfigTransfer(CoreServices services, EngineReports& reports, const EngineTags& tags = kEngineTags);
    ~ConfigTransfer();
    ConfigTransfer(const ConfigTransfer&) = delete;
    ConfigTransfer& operator=(const ConfigTransfer&) = delete;

    // The end of a Pending transfer: true when it succeeded (every failure is reported).
    std::function<void(bool ok)> onFinished;

    // The clock's configuration into the file at path (created or replaced).
    Outcome Dump(const DeviceRecord& device, const std::string& address, const std::string& path, Wait wait);
    // The configuration file at path into the clock.
    Outcome Load(const DeviceRecord& device, const std::string& address, const std::string& path, Wait wait);
    // A configuration read and checked before (what its LoadConfiguration carries) into the
    // clock, as Load from the file at path would: no file is read.
    Outcome LoadBody(const DeviceRecord& device, const std::string& address, const std::string& path,
                     std::string_view body, Wait wait);
    // The manufacturing test's load: the standard file (kConfigurationFileName of the working
    // directory unless path names another) into the device under test; the file's text stays
    // in StandardFile() for the final check.
    Outcome LoadStandard(const DeviceRecord& device, Wait wait,
                         const std::string& path = kConfigurationFileName);

    // Ends a Pending transfer without its end: no report, no onFinished.
    void Cancel() { Stop(); }

    bool Running() const { return kind_ != Kind::None; }
    // Why the last transfer could not write its file (strerror); empty when it could.
    const std::string& FileError() const { return fileError_; }
    const ConfigurationText& StandardFile() const { return standard_; }

private:
    enum class Kind { None, Dump, Load, StandardLoad };

    // Creates the socket and sends the request; false after the failure's report.
    bool Send(const std::string& request);
    // A load: what it reports under, then its LoadConfiguration sent and awaited.
    void BeginLoad(const std::string& address, const std::string& path);
    Outcome SendLoad(const DeviceRecord& device, std::string_view body, Wait wait);
    Outcome Await(Wait wait);
    void OnReadable();
    void OnTimeout();
    bool Finish(bool received, int length, unsigned port);
    bool Fail(const char* text, const char* caption);
    // A file the dump cannot write: the reason in the log, then the status and the box.
    void FileFailed(const char* text, int error);
    void Stop();

    CoreServices services_;
    EngineReports& reports_;
    const EngineTags& tags_;
    Kind kind_ = Kind::None;
    const Texts* texts_ = nullptr;
    const char* tag_ = "";  // the source tag of the transfer under way
    std::string address_;
    uint32_t device_ = 0;
    std::string path_;
    std::string fileError_;
    std::unique_ptr<DatagramSocket> socket_;
    QTimer deadline_;
    char reply_[kConfigurationReceiveSize + 1] = {};
    ConfigurationText standard_;
};
