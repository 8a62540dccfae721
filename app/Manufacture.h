#pragma once

#include "transfer/ConfigurationFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The steps of the manufacturing test, one per main-window tick; a value not named here acts
// as Failed.
enum class ManufactureStep : int32_t {
    Idle = 0,           // nothing
    ConfirmLabel = 1,   // the operator validates MAC address and serial number
    ConnectDevice = 2,  // starts the TCP connection
    AwaitConnect = 3,   // waits for the connect notification
    LoadConfig = 4,     // loads the configuration file into the device
    SetDateTime = 5,    // sends the PC's date and time
    RequestStatus = 6,  // sends the status request
    AwaitStatus = 7,    // waits for the status response
    Validate = 8,       // compares status and configuration
    Finish = 9,         // announces success
    Failed = 10,        // announces failure
    ConnectionClosed = 11,  // the device ended the connection during the test: its box, then Failed
};

// True on a factory station: QV_MANUFACTURING=1 in the environment enables the Manufacturing
// button after every scan; elsewhere it stays disabled.
bool ManufacturingStation();

// The main window's TCP channel to the device under test.
struct ManufactureChannel {
    uint32_t openMarker = 0;  // 0 = no open connection; else the socket handle
    std::string pending;      // the packet SocketSend was last given
    int32_t total = 0;        // its length
    uint32_t sent = 0;        // bytes of it accepted (the first send's -1 on failure)
    int32_t lastError = 0;    // errno of the last failed send
    int32_t closeError = 0;   // how the device ended the connection last (OnClose's error)
};

// What the test reads and keeps between its steps.
struct ManufactureBuffers {
    // A status read takes at most 2047 bytes, so its terminator always fits.
    static constexpr size_t kStatusSize = 2048;
    // Data outside the status wait: at most 1023 bytes a read.
    static constexpr size_t kUnexpectedSize = 1024;

    char status[kStatusSize] = {};
    int32_t statusCount = 0;  // bytes of the last status read (its result, 0 or -1 included)
    char unexpected[kUnexpectedSize] = {};
    // The configuration file loaded last: the expected values of the final check.
    ConfigurationText configuration;
};
