#include "client/ClockSession.h"

ClockSession::ClockSession(CoreServices services, EngineReports& reports, const EngineTags& tags)
    : channel_(services.sockets, reports, tags.channel),
      query_(channel_, reports, tags),
      commander_(services, reports, &channel_, tags),
      loader_(services, reports, channel_, tags),
      transfer_(services, reports, tags)
{
    channel_.onConnected = [this] {
        if (onConnected)
            onConnected();
    };
    channel_.onConnectFailed = [this](int error) {
        if (onConnectFailed)
            onConnectFailed(error);
    };
    channel_.onReceive = [this] { Received(); };
    channel_.onPeerClosed = [this](int error) { PeerClosed(error); };
}

void ClockSession::SetAddressText(const std::string& address)
{
    query_.SetAddressText(address);
    loader_.SetAddressText(address);
}

int ClockSession::Tick()
{
    if (loader_.Tick() != 0)
        return 1;
    return statusInUse_ ? query_.Tick() : 0;
}

void ClockSession::Received()
{
    if (loader_.Receive() != 0)
        return;
    if (statusInUse_ && query_.Receive() != 0)
        return;
    if (onUnclaimed)
        onUnclaimed();
}

void ClockSession::PeerClosed(int error)
{
    loader_.PeerClosed(error);
    if (onPeerClosed)
        onPeerClosed(error);
}
