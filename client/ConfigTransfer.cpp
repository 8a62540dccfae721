/*
 * Sends one configuration request to a clock by datagram and handles its single reply, in three
 * kinds: a dump written to a file, a load of a file or body, and the test's standard load. Each
 * entry point calls Stop, sets kind_, texts_, tag_ and the address, sends through Send, then calls
 * Await. Await either blocks on one receive or watches the socket, starts deadline_ and returns
 * Pending. Both paths end in Finish, which closes the socket, reports the reply, judges it by kind
 * and calls Stop. onFinished is called only on the non-blocking path.
 */
#include "client/ConfigTransfer.h"

#include "client/EngineReports.h"
#include "platform/core/Sockets.h"
#include "protocol/ConfigPackets.h"
#include "protocol/ConfigurationCheck.h"
#include "protocol/Settings.h"
#include "protocol/TextParsers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// One set of report texts per kind, chosen through texts_, so that Send, Fail and Finish word the
// same failures differently for each kind.
struct ConfigTransfer::Texts {
    const char* createFailed;
    const char* timeoutFailed;
    const char* sendFailed;
    const char* sent;
    const char* receiveFailed;
    bool failureStatus;  // a failure shows on the status line as well as in its box
};

namespace {

// The dump and plain load texts differ only in their success text; neither puts failures on the
// status line.
constexpr ConfigTransfer::Texts kDumpTexts{
    "Create Socket Failed!", "setsockopt() SO_RCVTIMEO Failed!",
    "send() Failed!", "Dump Configuration Command Successful!", "recvfrom() Failed!", false,
};
constexpr ConfigTransfer::Texts kLoadTexts{
    "Create Socket Failed!", "setsockopt() SO_RCVTIMEO Failed!",
    "send() Failed!", "Load Configuration Command Successful!", "recvfrom() Failed!", false,
};
// The standard load names the configuration in each text and also shows failures on the status
// line.
constexpr ConfigTransfer::Texts kStandardLoadTexts{
    "Create Load Configuration Socket Failed!",
    "setsockopt() SO_RCVTIMEO Load Configuration Socket Failed!",
    "send() Load Configuration Failed!",
    "send() Load Configuration Successful!",
    "Load Configuration Response Failed!",
    true,
};

}  // namespace

ConfigTransfer::ConfigTransfer(CoreServices services, EngineReports& reports, const EngineTags& tags)
    : services_(services), reports_(reports), tags_(tags)
{
    // Single-shot, so there is one time-out per wait; Finish and Stop stop it.
    deadline_.setSingleShot(true);
    deadline_.callOnTimeout([this] { OnTimeout(); });
}

ConfigTransfer::~ConfigTransfer() = default;

bool ConfigTransfer::Fail(const char* text, const char* caption)
{
    // Relies on texts_ having been set by one of the entry points. Every failure goes to a box,
    // and only kinds with failureStatus also show it on the status line.
    if (texts_->failureStatus)
        reports_.Status(tag_, text);
    reports_.Box(tag_, text, caption, MB_OK | MB_ICONERROR);
    return false;
}

void ConfigTransfer::FileFailed(const char* text, int error)
{
    // The reason goes to the log only, before the status line that sums it up.
    fileError_ = std::strerror(error);
    reports_.Log(tag_, "Configuration File " + path_ + ": " + fileError_ + "!");
    reports_.StatusAndBox(tag_, text, kConfigurationFileCaption, MB_OK | MB_ICONERROR);
}

bool ConfigTransfer::Send(const std::string& request)
{
    // Replacing socket_ here is what releases the previous transfer's socket object, which Stop
    // leaves in place.
    socket_ = services_.sockets.Datagram();
    if (!socket_->Create())
        return Fail(texts_->createFailed, kConfigurationSocketCaption);
    if (!socket_->SetReceiveTimeout(kConfigurationReplyTimeoutMs))
        return Fail(texts_->timeoutFailed, kConfigurationSocketCaption);
    // One device, not a broadcast.
    const int size = static_cast<int>(request.size());
    // A short send fails just as an error does: if SendTo reports 200 of a 300-byte request,
    // sendFailed is reported.
    if (socket_->SendTo(request.data(), size, address_, kDiscoveryPort) < size)
        return Fail(texts_->sendFailed, kConfigurationSocketCaption);
    // This reports only that the request went out, not that the clock accepted it.
    reports_.Status(tag_, texts_->sent);
    return true;
}

ConfigTransfer::Outcome ConfigTransfer::Dump(const DeviceRecord& device, const std::string& address,
                                             const std::string& path, Wait wait)
{
    // Stop first ends any transfer still waiting, so its timer and socket cannot finish into this
    // one.
    Stop();
    fileError_.clear();
    kind_ = Kind::Dump;
    texts_ = &kDumpTexts;
    tag_ = tags_.configDump;
    address_ = address;
    path_ = path;
    // A file the dump may not make is refused before the clock is asked.
    int error = 0;
    if (CheckConfigurationTarget(path, &error) != ConfigWriteStatus::Ok) {
        FileFailed("Create Configuration File Fail!", error);
        // Each failure path calls Stop, so kind_ goes back to None.
        Stop();
        return Outcome::Failed;
    }
    if (!Send(BuildDumpConfiguration(device))) {
        Stop();
        return Outcome::Failed;
    }
    return Await(wait);
}

ConfigTransfer::Outcome ConfigTransfer::Load(const DeviceRecord& device, const std::string& address,
                                             const std::string& path, Wait wait)
{
    BeginLoad(address, path);
    ConfigurationText file;
    // Load reads the file itself; LoadBody takes a body that was already read and skips this step.
    switch (ReadConfigurationFile(path, file)) {
    case ConfigReadStatus::Ok:
        break;
    case ConfigReadStatus::OpenFailed:
        reports_.StatusAndBox(tag_, "Open Configuration File Fail!", kConfigurationFileCaption,
                              MB_OK | MB_ICONERROR);
        Stop();
        return Outcome::Failed;
    case ConfigReadStatus::ReadFailed:
        reports_.StatusAndBox(tag_, "Read Configuration File Fail!", kConfigurationFileCaption,
                              MB_OK | MB_ICONERROR);
        Stop();
        return Outcome::Failed;
    }
    // When no body is found, an empty body is sent.
    return SendLoad(device, ConfigurationBody(file.text, file.length).value_or(std::string_view()), wait);
}

ConfigTransfer::Outcome ConfigTransfer::LoadBody(const DeviceRecord& device, const std::string& address,
                                                 const std::string& path, std::string_view body, Wait wait)
{
    BeginLoad(address, path);
    return SendLoad(device, body, wait);
}

void ConfigTransfer::BeginLoad(const std::string& address, const std::string& path)
{
    Stop();
    kind_ = Kind::Load;
    texts_ = &kLoadTexts;
    tag_ = tags_.configLoad;
    address_ = address;
    path_ = path;
}

ConfigTransfer::Outcome ConfigTransfer::SendLoad(const DeviceRecord& device, std::string_view body, Wait wait)
{
    if (!Send(BuildLoadConfiguration(device, body, LoadClosing::AddIfMissing))) {
        Stop();
        return Outcome::Failed;
    }
    return Await(wait);
}

ConfigTransfer::Outcome ConfigTransfer::LoadStandard(const DeviceRecord& device, Wait wait,
                                                     const std::string& path)
{
    Stop();
    kind_ = Kind::StandardLoad;
    texts_ = &kStandardLoadTexts;
    tag_ = tags_.configStandardLoad;
    // The address is the record's own IP rather than text supplied by the caller.
    address_ = device.IPAddr;
    // fail reports through Fail, so a standard load's file failures also reach the status line,
    // and then resets the state.
    const auto fail = [&](const char* text, const char* caption) {
        Fail(text, caption);
        Stop();
        return Outcome::Failed;
    };
    // The text stays after the call: the final check compares the status with it.
    switch (ReadConfigurationFile(path, standard_)) {
    case ConfigReadStatus::Ok:
        break;
    case ConfigReadStatus::OpenFailed:
        return fail("Open Configuration File Fail!", kConfigurationFileCaption);
    case ConfigReadStatus::ReadFailed:
        return fail("Read Configuration File Fail!", kConfigurationFileCaption);
    }
    // Unlike a plain load, the standard file must pass IsLoadableConfiguration before anything is
    // sent.
    if (!IsLoadableConfiguration(standard_.text, standard_.length))
        return fail("Invalid Configuration File!", kConfigurationFileCaption);
    const std::string_view body = ConfigurationBody(standard_.text, standard_.length).value_or(std::string_view());
    // The body carries the file's closing "</XML>\n".
    if (!Send(BuildLoadConfiguration(device, body, LoadClosing::BodyAsIs))) {
        Stop();
        return Outcome::Failed;
    }
    return Await(wait);
}

ConfigTransfer::Outcome ConfigTransfer::Await(Wait wait)
{
    // The send went out, so the address is a dotted one. Only the device's own answer counts:
    // datagrams from other senders are passed over.
    device_ = ParseIpv4(address_).value_or(0);
    // The buffer is zeroed before each wait, so it holds nothing from an earlier reply.
    std::fill(std::begin(reply_), std::end(reply_), '\0');
    if (wait == Wait::Blocking) {
        unsigned port = 0;
        // Blocking: one receive from device_ within the same time-out. A negative length means
        // failure or time-out, which Finish reports as receiveFailed.
        const int length = socket_->ReceiveFromAddress(reply_, static_cast<int>(kConfigurationReceiveSize), device_,
                                                       kConfigurationReplyTimeoutMs, &port);
        return Finish(length >= 0, length, port) ? Outcome::Ok : Outcome::Failed;
    }
    // Non-blocking: OnReadable or OnTimeout finishes, whichever comes first, and Finish stops the
    // other.
    socket_->WatchReadable([this] { OnReadable(); });
    deadline_.start(kConfigurationReplyTimeoutMs);
    return Outcome::Pending;
}

void ConfigTransfer::OnReadable()
{
    // Drains queued datagrams until it reaches the device's reply, a real error, or an empty
    // queue.
    for (;;) {
        uint32_t from = 0;
        unsigned port = 0;
        const int length = socket_->ReceiveNow(reply_, static_cast<int>(kConfigurationReceiveSize), &from, &port);
        // The socket's error is read only when the receive returned a negative length.
        const int error = length < 0 ? socket_->LastError() : 0;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;  // the wait goes on
        // Another sender's datagram, of any size, is passed over; a receive that failed
        // outright ends the wait as a time-out would.
        if (length >= 0 || error == EMSGSIZE) {
            if (from != device_)
                continue;
        }
        // This is reached by the device's datagram, by EMSGSIZE from the device, or by any other
        // error. Each case with a negative length finishes as not received.
        const bool ok = Finish(length >= 0, length, port);
        if (onFinished)
            onFinished(ok);
        return;
    }
}

void ConfigTransfer::OnTimeout()
{
    // A timer that fires after Finish or Stop finds kind_ set to None and does nothing.
    if (kind_ == Kind::None)
        return;
    const bool ok = Finish(false, -1, 0);
    if (onFinished)
        onFinished(ok);
}

bool ConfigTransfer::Finish(bool received, int length, unsigned port)
{
    // kind_ is read before end runs Stop, which resets it to None.
    const Kind kind = kind_;
    const Texts& texts = *texts_;
    deadline_.stop();
    socket_->Close();
    const auto end = [&](bool ok) {
        Stop();
        return ok;
    };
    if (!received) {
        Fail(texts.receiveFailed, kConfigurationSocketCaption);
        return end(false);
    }
    // The reply is terminated at its length so it can be shown as text.
    reply_[length] = '\0';
    // The report shows the sender's dotted address and port, then the reply with its control
    // characters blanked.
    reports_.Status(tag_,
                    "Received From " + DottedIp(device_) + ":" + std::to_string(port) + "=" + BlankedControlChars(reply_));

    const char* tag = tag_;
    if (kind == Kind::Dump) {
        // The reply byte for byte, whatever it holds.
        int error = 0;
        switch (WriteConfigurationFile(path_, std::string_view(reply_, static_cast<size_t>(length)), &error)) {
        case ConfigWriteStatus::Ok:
            reports_.Status(tag, "Configuration Dump OK!");
            return end(true);
        case ConfigWriteStatus::CreateFailed:
            FileFailed("Create Configuration File Fail!", error);
            return end(false);
        case ConfigWriteStatus::WriteFailed:
            FileFailed("Write Configuration File Fail!", error);
            return end(false);
        }
        // Reached only for a status outside the three handled above.
        return end(false);
    }

    // Both load kinds judge the reply the same way and differ only in how they report it.
    const LoadVerdict verdict = JudgeLoadReply(reply_, static_cast<size_t>(length));
    if (kind == Kind::Load) {
        switch (verdict) {
        case LoadVerdict::Confirmation:
            reports_.Status(tag, "Load Configuration Confirmed!");
            return end(true);
        // A plain load's rejection goes to the status line and a box, worded differently; an
        // unknown reply goes to the box only.
        case LoadVerdict::Rejection:
            reports_.Status(tag, "Load Configuration Command Rejected!");
            reports_.Box(tag, "Load Configuration Rejected!", kLoadConfigurationCaption, MB_OK | MB_ICONERROR);
            return end(false);
        case LoadVerdict::Unknown:
            reports_.Box(tag, "Unknown Load Configuration Response!", kLoadConfigurationCaption, MB_OK | MB_ICONERROR);
            return end(false);
        }
        return end(false);
    }

    switch (verdict) {
    case LoadVerdict::Confirmation:
        reports_.Status(tag, "Load Configuration Confirmed!");
        return end(true);
    case LoadVerdict::Rejection:
        // The standard load reports rejection and unknown replies through Fail, so both reach the
        // status line as well.
        Fail("Load Configuration Rejected!", kLoadConfigurationCaption);
        return end(false);
    case LoadVerdict::Unknown:
        break;
    }
    Fail("Unknown Load Configuration Response!", kLoadConfigurationCaption);
    return end(false);
}

void ConfigTransfer::Stop()
{
    deadline_.stop();
    // The socket object stays until the next transfer: this may run inside its notification.
    if (socket_)
        socket_->Close();
    // None marks that no transfer is in progress, which is what OnTimeout checks.
    kind_ = Kind::None;
}
