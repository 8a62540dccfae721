#pragma once

#include "client/EngineTags.h"

// The monitor's names for the reports of its clock's engines.
inline constexpr ChannelTexts kMonitorChannelTexts{
    "<CMonitorDlg::DoTCPConnect()> ",
    "<CMonitorDlg::SocketSend()> ",
    "<CMonitorDlg::OnSend()> ",
    "TCP Socket Send Fail! ",
    "<CMonitorDlg::OnSend()> Socket Send Fail Code=0x%04x!",
    "<CMonitorDlg::OnClose()> ",
};

inline constexpr EngineTags kMonitorTags{
    .channel = kMonitorChannelTexts,
    .statusQuery = "<CMonitorDlg::DoButtonStatus()> ",
    .statusTimeout = "<CMonitorDlg::SQTime()> ",
    .statusReceive = "<CMonitorDlg::SQReceiveN()> ",
    .firmwareStart = "<CMonitorDlg::OnFirmwareLoad()> ",
    .firmwareSend = "<CMonitorDlg::DoFirmwareLoad()> ",
    .firmwareReceive = "<CMonitorDlg::FUReceiveN()> ",
    .firmwareTimeout = "<CMonitorDlg::FUTime()> ",
    .hexReaderClass = "CMonitorDlg",
    .clockCommand = "<CMonitorDlg::DoButtonTime()> ",
    .reboot = "<CMonitorDlg::DoReBoot()> ",
    .configDump = "<CMonitorDlg::OnClickedConfigdump()> ",
    .configLoad = "<CMonitorDlg::OnClickedConfigload()> ",
};
