#include "platform/SocketApi.h"

#include <unistd.h>

SocketApi& socketApi()
{
    static SocketApi api{::socket, ::setsockopt, ::connect, ::send, ::sendto, ::recv, ::recvfrom, ::poll, ::close};
    return api;
}
