#include "platform/SocketApi.h"

#include <unistd.h>

SocketApi& socketApi()
{
    static SocketApi api{::socket, ::setsockopt, ::connect, ::send, ::sendto, ::sendmsg, ::recv, ::recvfrom, ::recvmsg,
                         ::poll, ::close};
    return api;
}
