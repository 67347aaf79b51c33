// gSOAP contexts of fuzz targets that play the peer of a client of ours: the
// client connects, sends and closes as it would, but through functions of the
// target, so that nothing leaves the process and the answers come from the
// input.
#pragma once

#include "stdsoap2.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdlib>

namespace keldo::fuzz
{

// A socket of our own (one end of a pair) that gSOAP may hold and set
// options on; nothing is sent over it or read from it.
inline SOAP_SOCKET held_socket()
{
    static const int socket = []
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            std::abort();
        return pair[0];
    }();
    return socket;
}

// The context connects to the held socket, sends through send, receives
// through receive and never closes or polls a socket.
inline void use_target_io(struct soap* soap, int (*send)(struct soap*, const char*, std::size_t),
                          std::size_t (*receive)(struct soap*, char*, std::size_t))
{
    soap->fopen = [](struct soap*, const char*, const char*, int) { return held_socket(); };
    soap->fsend = send;
    soap->frecv = receive;
    soap->fclose = [](struct soap*) { return SOAP_OK; };
    soap->fclosesocket = [](struct soap*, SOAP_SOCKET) { return SOAP_OK; };
    soap->fshutdownsocket = [](struct soap*, SOAP_SOCKET, int) { return SOAP_OK; };
    soap->fpoll = [](struct soap*) { return SOAP_OK; };
}

} // namespace keldo::fuzz
