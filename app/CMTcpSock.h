#pragma once

#include "platform/ForwardingTcpSocket.h"

// The main window's TCP socket to the device under a manufacturing test: forwards its
// notifications to the main window (its TcpSockOwner).
class CMTcpSock final : public ForwardingTcpSocket {};
