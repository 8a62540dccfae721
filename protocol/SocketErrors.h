#pragma once

#include <cstdint>

// Windows Sockets error codes and their standard descriptions, in the order they are
// searched. The last row (code -1) catches every code the table does not hold.
struct SocketErrorRow {
    int32_t code;
    const char* description;
};

inline constexpr int kSocketErrorRows = 90;
extern const SocketErrorRow SocketErrorTable[kSocketErrorRows];

// The first row whose code equals code, or the -1 row.
const SocketErrorRow& LookupSocketError(int32_t code);

// The Windows Sockets code for a POSIX errno value (ECONNREFUSED -> 10061, ...); 0 stays 0,
// an errno without a counterpart gives -1.
int32_t WsaCodeFromErrno(int err);

inline constexpr int32_t kWsaWouldBlock = 10035;
