// The one-way send and receive calls of the WS-Discovery messages that gSOAP's
// WS-Discovery plugin makes. soapcpp2 writes them only into the client
// library that our bindings leave out (service and proxy classes share one
// context instead), so they are written here in the form of the generated
// proxy calls: serialize, count, connect to the endpoint (none: back to the
// sender of the datagram being served), send; receive, parse the body.
#include "soapH.h"

namespace
{

template <typename Message, typename Serialize, typename Put>
int send_message(struct soap* soap, const char* endpoint, const char* action, Message& message,
                 Serialize serialize, Put put, const char* tag)
{
    soap_begin(soap);
    soap_set_version(soap, 2);
    soap->encodingStyle = nullptr;
    soap_serializeheader(soap);
    serialize(soap, &message);
    if (soap_begin_count(soap))
        return soap->error;
    if ((soap->mode & SOAP_IO_LENGTH) &&
        (soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
         put(soap, &message, tag, "") || soap_body_end_out(soap) || soap_envelope_end_out(soap)))
        return soap->error;
    if (soap_end_count(soap))
        return soap->error;
    if (soap_connect(soap, endpoint, action) || soap_envelope_begin_out(soap) || soap_putheader(soap) ||
        soap_body_begin_out(soap) || put(soap, &message, tag, "") || soap_body_end_out(soap) ||
        soap_envelope_end_out(soap) || soap_end_send(soap))
        return soap_closesock(soap);
    return SOAP_OK;
}

template <typename Message, typename Defaults, typename Get>
int receive_message(struct soap* soap, Message* message, Defaults defaults, Get get, const char* tag)
{
    defaults(soap, message);
    soap_begin(soap);
    if (soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) ||
        soap_body_begin_in(soap))
        return soap_closesock(soap);
    get(soap, message, tag, nullptr);
    if (soap->error == SOAP_TAG_MISMATCH && soap->level == 2)
        soap->error = SOAP_OK;
    if (soap->error || soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap))
        return soap_closesock(soap);
    return soap_closesock(soap);
}

} // namespace

int soap_send___wsdd__Hello(struct soap* soap, const char* endpoint, const char* action,
                            struct wsdd__HelloType* body)
{
    struct __wsdd__Hello message;
    message.wsdd__Hello = body;
    return send_message(soap, endpoint, action, message, soap_serialize___wsdd__Hello, soap_put___wsdd__Hello,
                        "-wsdd:Hello");
}

int soap_send___wsdd__Bye(struct soap* soap, const char* endpoint, const char* action,
                          struct wsdd__ByeType* body)
{
    struct __wsdd__Bye message;
    message.wsdd__Bye = body;
    return send_message(soap, endpoint, action, message, soap_serialize___wsdd__Bye, soap_put___wsdd__Bye,
                        "-wsdd:Bye");
}

int soap_send___wsdd__Probe(struct soap* soap, const char* endpoint, const char* action,
                            struct wsdd__ProbeType* body)
{
    struct __wsdd__Probe message;
    message.wsdd__Probe = body;
    return send_message(soap, endpoint, action, message, soap_serialize___wsdd__Probe, soap_put___wsdd__Probe,
                        "-wsdd:Probe");
}

int soap_send___wsdd__ProbeMatches(struct soap* soap, const char* endpoint, const char* action,
                                   struct wsdd__ProbeMatchesType* body)
{
    struct __wsdd__ProbeMatches message;
    message.wsdd__ProbeMatches = body;
    return send_message(soap, endpoint, action, message, soap_serialize___wsdd__ProbeMatches,
                        soap_put___wsdd__ProbeMatches, "-wsdd:ProbeMatches");
}

int soap_send___wsdd__Resolve(struct soap* soap, const char* endpoint, const char* action,
                              struct wsdd__ResolveType* body)
{
    struct __wsdd__Resolve message;
    message.wsdd__Resolve = body;
    return send_message(soap, endpoint, action, message, soap_serialize___wsdd__Resolve,
                        soap_put___wsdd__Resolve, "-wsdd:Resolve");
}

int soap_send___wsdd__ResolveMatches(struct soap* soap, const char* endpoint, const char* action,
                                     struct wsdd__ResolveMatchesType* body)
{
    struct __wsdd__ResolveMatches message;
    message.wsdd__ResolveMatches = body;
    return send_message(soap, endpoint, action, message, soap_serialize___wsdd__ResolveMatches,
                        soap_put___wsdd__ResolveMatches, "-wsdd:ResolveMatches");
}

int soap_recv___wsdd__ProbeMatches(struct soap* soap, struct __wsdd__ProbeMatches* message)
{
    return receive_message(soap, message, soap_default___wsdd__ProbeMatches, soap_get___wsdd__ProbeMatches,
                           "-wsdd:ProbeMatches");
}

int soap_recv___wsdd__ResolveMatches(struct soap* soap, struct __wsdd__ResolveMatches* message)
{
    return receive_message(soap, message, soap_default___wsdd__ResolveMatches,
                           soap_get___wsdd__ResolveMatches, "-wsdd:ResolveMatches");
}
