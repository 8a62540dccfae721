#pragma once

// The source tags ("<Class::Operation()> ") of the engines' reports, and the few texts that
// name their owner. Every field holds the engine's own name unless its caller gives another:
// the windows pass theirs, so that their status lines and log read as they always have, and
// the other front ends keep the engines' names.

// The TCP command channel's.
struct ChannelTexts {
    const char* connectTag = "<ClockChannel::Connect()> ";      // the reported open's
    const char* sendTag = "<ClockChannel::Send()> ";            // Send's
    const char* sendReadyTag = "<ClockChannel::OnSendReady()> ";  // the send-ready notification's
    const char* sendFailBoxText = "TCP Socket Send Fail! ";     // box text of a send that failed
    // Status of a failed send of a packet's rest; %04x: errno.
    const char* sendRestFailFormat = "Socket Send Fail Code=0x%04x!";
    const char* closedTag = "<ClockChannel::OnClose()> ";  // the close notification's
};

struct EngineTags {
    ChannelTexts channel{};

    // StatusQuery: the query sent, its time-out, its response.
    const char* statusQuery = "<StatusQuery::Query()> ";
    const char* statusTimeout = "<StatusQuery::Tick()> ";
    const char* statusReceive = "<StatusQuery::Receive()> ";

    // FirmwareLoader: the image checked, a batch sent, a reply, the waits.
    const char* firmwareStart = "<FirmwareLoader::Start()> ";
    const char* firmwareSend = "<FirmwareLoader::SendBatch()> ";
    const char* firmwareReceive = "<FirmwareLoader::Receive()> ";
    const char* firmwareTimeout = "<FirmwareLoader::Tick()> ";
    // The class named in the image reader's tags ("<HexReader::inbyte()> ").
    const char* hexReaderClass = "HexReader";

    // ClockCommander.
    const char* clockCommand = "<ClockCommander::SendClockCommand()> ";
    const char* dateAndTime = "<ClockCommander::SendDateAndTime()> ";
    const char* reboot = "<ClockCommander::ReBoot()> ";
    const char* change = "<ClockCommander::Change()> ";

    // ConfigTransfer: the dump, the load, the manufacturing test's load of the standard file.
    const char* configDump = "<ConfigTransfer::Dump()> ";
    const char* configLoad = "<ConfigTransfer::Load()> ";
    const char* configStandardLoad = "<ConfigTransfer::LoadStandard()> ";

    // Scanner: every report of a round.
    const char* scan = "<Scanner::Scan()> ";

    // ManufactureRun: its steps, its start, the connect, a receive, the status request.
    const char* manufactureStep = "<ManufactureRun::Tick()> ";
    const char* manufactureStart = "<ManufactureRun::Start()> ";
    const char* manufactureConnected = "<ManufactureRun::OnConnected()> ";
    const char* manufactureReceive = "<ManufactureRun::OnReceive()> ";
    const char* manufactureStatusRequest = "<ManufactureRun::RequestStatus()> ";
};

// The engines' own names.
inline constexpr EngineTags kEngineTags{};
