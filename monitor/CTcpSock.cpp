#include "monitor/CTcpSock.h"

CTcpSock::CTcpSock()
{
    socket_.onReceive = [this](int error) { OnReceive(error); };
    socket_.onSend = [this](int error) { OnSend(error); };
    socket_.onAccept = [this](int error) { OnAccept(error); };
    socket_.onConnect = [this](int error) { OnConnect(error); };
    socket_.onClose = [this](int error) { OnClose(error); };
}

CTcpSock::~CTcpSock() = default;

void CTcpSock::OnReceive(int error)
{
    if (error == 0 && owner_ != nullptr)
        owner_->OnReceive();
}

void CTcpSock::OnSend(int error)
{
    if (error == 0 && owner_ != nullptr)
        owner_->OnSend();
}

void CTcpSock::OnAccept(int error)
{
    if (error == 0 && owner_ != nullptr)
        owner_->OnAccept();
}

void CTcpSock::OnConnect(int error)
{
    if (error == 0 && owner_ != nullptr)
        owner_->OnConnect();
}

void CTcpSock::OnClose(int error)
{
    if (error == 0 && owner_ != nullptr)
        owner_->CloseConnection();
}
