#pragma once

#include "platform/ForwardingTcpSocket.h"

// The monitor's TCP socket: forwards its notifications to the monitor (its TcpSockOwner).
class CTcpSock final : public ForwardingTcpSocket {};
