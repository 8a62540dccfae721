#pragma once

#include "client/EngineTags.h"

// The main window's names for the reports of its engines: the scan and the manufacturing test.
inline constexpr ChannelTexts kManufactureChannelTexts{
    "<REReVurudovIva::OpenConnection()> ",
    "<REReVurudovIva::SocketSend()> ",
    "<REReVurudovIva::OnSend()> ",
    "TCP Socket Send Fail!",
    "Socket Send Fail Code=0x%04x!",
    "<REReVurudovIva::OnClose()> ",
};

inline constexpr EngineTags kMainWindowTags{
    .channel = kManufactureChannelTexts,
    .dateAndTime = "<REReVurudovIva::DoSetDateAndTime()> ",
    .configStandardLoad = "<REReVurudovIva::DoLoadConfiguration()> ",
    .scan = "<REReVurudovIva::LocateMethod()> ",
    .manufactureStep = "<REReVurudovIva::Manufacture()> ",
    .manufactureStart = "<REReVurudovIva::OnManufacturing()> ",
    .manufactureConnected = "<REReVurudovIva::OnConnect()> ",
    .manufactureReceive = "<REReVurudovIva::OnReceive()> ",
    .manufactureStatusRequest = "<REReVurudovIva::DoStatusRequest()> ",
};
