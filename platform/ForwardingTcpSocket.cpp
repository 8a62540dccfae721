#include "platform/ForwardingTcpSocket.h"

#include <cerrno>

std::string PeerClosedText(const std::string& address, int error)
{
    if (error == 0)
        return "Connection Closed By " + address + "!";
    if (error == ECONNRESET)
        return "Connection Reset By " + address + "!";
    return "Connection To " + address + " Lost Code=" + std::to_string(error) + "!";
}

ForwardingTcpSocket::ForwardingTcpSocket()
{
    socket_.onReceive = [this](int error) { OnReceive(error); };
    socket_.onSend = [this](int error) { OnSend(error); };
    socket_.onAccept = [this](int error) { OnAccept(error); };
    socket_.onConnect = [this](int error) { OnConnect(error); };
    socket_.onClose = [this](int error) { OnClose(error); };
}

void ForwardingTcpSocket::OnReceive(int error)
{
    if (error == 0 && owner_ != nullptr)
        owner_->OnReceive();
}

void ForwardingTcpSocket::OnSend(int error)
{
    if (error == 0 && owner_ != nullptr)
        owner_->OnSend();
}

void ForwardingTcpSocket::OnAccept(int error)
{
    if (error == 0 && owner_ != nullptr)
        owner_->OnAccept();
}

void ForwardingTcpSocket::OnConnect(int error)
{
    if (error == 0 && owner_ != nullptr)
        owner_->OnConnect();
}

void ForwardingTcpSocket::OnClose(int error)
{
    if (owner_ != nullptr)
        owner_->OnClose(error);
}
