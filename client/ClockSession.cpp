/*
 * Implements the session that owns one clock's channel and the exchanges over it. The constructor
 * binds the channel's four callbacks: connect results pass straight to the owner, while receives
 * and closes go through Received and PeerClosed. There a firmware loader, once made, gets the
 * first claim, then the status query when in use, then onUnclaimed. The loader and the
 * configuration transfer are built on first request.
 */
#include "client/ClockSession.h"

ClockSession::ClockSession(CoreServices services, EngineReports& reports, const EngineTags& tags)
    : channel_(services.sockets, reports, tags.channel),
      query_(channel_, reports, tags),
      commander_(services, reports, &channel_, tags),
      services_(services),
      reports_(reports),
      tags_(tags)
{
    // The owner's callbacks are looked up when each event fires, so they may be set after
    // construction.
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
    address_ = address;
    query_.SetAddressText(address);
    // A loader made later takes the address from address_ in MadeLoader.
    if (loader_)
        loader_->SetAddressText(address);
}

FirmwareLoader& ClockSession::MadeLoader() const
{
    if (!loader_) {
        // The channel is the session's own, whatever the constness of the caller's view.
        loader_ = std::make_unique<FirmwareLoader>(services_, reports_, const_cast<ClockChannel&>(channel_), tags_);
        loader_->SetAddressText(address_);
    }
    return *loader_;
}

ConfigTransfer& ClockSession::Transfer()
{
    if (!transfer_)
        transfer_ = std::make_unique<ConfigTransfer>(services_, reports_, tags_);
    return *transfer_;
}

int ClockSession::Tick()
{
    // A loader's nonzero tick claims the whole tick, so the status query does not run on it as
    // well.
    if (loader_ && loader_->Tick() != 0)
        return 1;
    return statusInUse_ ? query_.Tick() : 0;
}

void ClockSession::Received()
{
    // A nonzero Receive means the loader took the data; otherwise the status query gets its
    // chance.
    if (loader_ && loader_->Receive() != 0)
        return;
    if (statusInUse_ && query_.Receive() != 0)
        return;
    if (onUnclaimed)
        onUnclaimed();
}

void ClockSession::PeerClosed(int error)
{
    // The loader is told first, before the owner's callback runs.
    if (loader_)
        loader_->PeerClosed(error);
    if (onPeerClosed)
        onPeerClosed(error);
}
