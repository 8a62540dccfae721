#pragma once

#include <cstdint>

// Values the utility fixes for itself: the maker's web site, the About notice, the
// application's desktop id, the default NTP server offered when a clock names none, ports,
// addresses and shared texts.

// Opened by Help > web site and by a click on the About box's address.
inline constexpr const char* kMakerWebAddress = "https://www.velorand.example/";
// Text of the Help menu item that opens the web site.
inline constexpr const char* kMakerWebMenuText = "&www.velorand.example";
// The About box's one-line notice.
inline constexpr const char* kMakerNotice = "QV POE Clock Utility, Velorand";
// The reverse-DNS id of the maker's domain and the program: the name of the desktop entry,
// the icon and the metainfo file, and the desktop file name the application announces.
// The build reads it from here.
inline constexpr const char* kDesktopFileName = "example.velorand.qvpcutility";
// The program's file name: the command, and its folder in the user's data and state folders.
inline constexpr const char* kProgramFileName = "qvpcutility";
// A public NTP pool host name; its ParseDottedIp value is 0, so it travels as NTPURL.
inline constexpr const char* kDefaultNtpServer = "pool.ntp.org";

// The utility's version, as the title and every program's --version show it (the build's
// project version is the same; a test holds them together).
inline constexpr const char* kProductVersion = "1.2.3.21";

// Fixed ports.
inline constexpr unsigned kDiscoveryPort = 10004;
inline constexpr unsigned kDefaultCommandPort = 30998;
// The same port as a device gives it in its CMDPort text.
inline constexpr const char* kDefaultCommandPortText = "30998";

// Every UDP exchange with the clocks is broadcast to the limited broadcast address.
inline constexpr const char* kLimitedBroadcastAddress = "255.255.255.255";
// First octet of the loopback network 127.0.0.0/8.
inline constexpr uint32_t kLoopbackFirstOctet = 127;
