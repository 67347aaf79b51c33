#include "keldo/ext/gsoap/util/input_bounds.h"

#include "keldo/ext/gsoap/util/http_request_end.h"

#include "stdsoap2.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace keldo::ext::gsoap::util
{

namespace
{

const char* const plugin_id = "keldo-input-bounds";

struct Plugin_data
{
    Input_bounds bounds;
    size_t (*frecv)(struct soap*, char*, size_t) = nullptr;
    int (*fprepareinitrecv)(struct soap*) = nullptr;
    int (*fpreparerecv)(struct soap*, const char*, size_t) = nullptr;
    int (*fparse)(struct soap*) = nullptr;
    Input_scanner scanner;
    // The bytes received for this message, as they came (HTTP header,
    // chunk lines and all).
    std::size_t received = 0;
    // No more bytes for this message: a datagram was read, or a bound broken.
    bool ended = false;
    // Over TCP, where the request ends, from the bytes as they came.
    Http_request_end request_end;
};

Plugin_data* data_of(struct soap* soap)
{
    return static_cast<Plugin_data*>(soap_lookup_plugin(soap, plugin_id));
}

bool is_datagram(const struct soap* soap)
{
    return ((soap->omode | soap->imode) & SOAP_IO_UDP) != 0;
}

int begin_message(struct soap* soap)
{
    Plugin_data* data = data_of(soap);
    if (!data)
        return SOAP_OK;
    data->scanner = Input_scanner(data->bounds, is_datagram(soap));
    data->received = 0;
    data->ended = false;
    data->request_end = Http_request_end();
    return data->fprepareinitrecv ? data->fprepareinitrecv(soap) : SOAP_OK;
}

size_t bounded_recv(struct soap* soap, char* buffer, size_t length)
{
    Plugin_data* data = data_of(soap);
    if (!data || !data->frecv || data->ended)
        return 0;
    if (data->received >= data->bounds.max_bytes)
    {
        data->scanner.refuse(Input_refusal::too_large);
        data->ended = true;
        return 0;
    }
    const size_t received = data->frecv(soap, buffer, std::min(length, data->bounds.max_bytes - data->received));
    data->received += received;
    // A datagram is the whole message: a message that does not end in it
    // is incomplete, it never takes the next datagram in.
    if (received > 0 && is_datagram(soap))
        data->ended = true;
    else
        data->request_end.feed(buffer, received);
    return received;
}

// gSOAP hands every buffer it will parse to this hook: the message as
// received until its HTTP header is read, then the body de-chunked (and
// inflated, which the parsed header already refused). What the scanner does
// not accept is cut from gSOAP's buffer.
int bounded_prepare(struct soap* soap, const char* buffer, size_t length)
{
    Plugin_data* data = data_of(soap);
    if (!data)
        return SOAP_OK;
    if (soap->mode & SOAP_ENC_ZLIB)
        data->scanner.refuse(Input_refusal::compressed);
    // After a refusal the scanner accepts nothing more.
    const size_t accepted = data->scanner.feed(buffer, length);
    if (accepted < length)
    {
        data->ended = true;
        if (buffer >= soap->buf && buffer + length <= soap->buf + soap->buflen)
            soap->buflen = static_cast<size_t>(buffer - soap->buf) + accepted;
        if (accepted == 0)
            return SOAP_EOF;
    }
    return data->fpreparerecv ? data->fpreparerecv(soap, buffer, accepted) : SOAP_OK;
}

int bounded_parse(struct soap* soap)
{
    Plugin_data* data = data_of(soap);
    if (!data || !data->fparse)
        return SOAP_OK;
    const int result = data->fparse(soap);
    if (result != SOAP_OK)
        return result;
    if (soap->zlib_in != SOAP_ZLIB_NONE)
    {
        data->scanner.refuse(Input_refusal::compressed);
        data->ended = true;
        return soap->error = SOAP_EOF;
    }
    data->scanner.header_parsed();
    return SOAP_OK;
}

int copy_plugin(struct soap*, struct soap_plugin* destination, struct soap_plugin* source)
{
    destination->data = new Plugin_data(*static_cast<Plugin_data*>(source->data));
    return SOAP_OK;
}

void delete_plugin(struct soap*, struct soap_plugin* plugin)
{
    delete static_cast<Plugin_data*>(plugin->data);
    plugin->data = nullptr;
}

int create_plugin(struct soap* soap, struct soap_plugin* plugin, void* argument)
{
    auto data = std::make_unique<Plugin_data>();
    data->bounds = *static_cast<const Input_bounds*>(argument);
    data->scanner = Input_scanner(data->bounds);
    data->frecv = soap->frecv;
    data->fprepareinitrecv = soap->fprepareinitrecv;
    data->fpreparerecv = soap->fpreparerecv;
    data->fparse = soap->fparse;
    soap->frecv = bounded_recv;
    soap->fprepareinitrecv = begin_message;
    soap->fpreparerecv = bounded_prepare;
    soap->fparse = bounded_parse;
    plugin->id = plugin_id;
    plugin->data = data.release();
    plugin->fcopy = copy_plugin;
    plugin->fdelete = delete_plugin;
    return SOAP_OK;
}

} // namespace

void bound_input(struct soap* soap, const Input_bounds& bounds)
{
    if (Plugin_data* data = data_of(soap))
    {
        data->bounds = bounds;
        // Receive functions set after the bounds are read through them too.
        if (soap->frecv != bounded_recv)
        {
            data->frecv = soap->frecv;
            soap->frecv = bounded_recv;
        }
        if (soap->fpreparerecv != bounded_prepare)
        {
            data->fpreparerecv = soap->fpreparerecv;
            soap->fpreparerecv = bounded_prepare;
        }
        if (soap->fparse != bounded_parse)
        {
            data->fparse = soap->fparse;
            soap->fparse = bounded_parse;
        }
        return;
    }
    Input_bounds argument = bounds;
    soap_register_plugin_arg(soap, create_plugin, &argument);
}

Input_refusal input_refusal(struct soap* soap)
{
    const Plugin_data* data = data_of(soap);
    return data ? data->scanner.refusal() : Input_refusal::none;
}

std::size_t input_received(struct soap* soap)
{
    const Plugin_data* data = data_of(soap);
    return data ? data->received : 0;
}

Http_request_end* input_request_end(struct soap* soap)
{
    Plugin_data* data = data_of(soap);
    return data && !is_datagram(soap) ? &data->request_end : nullptr;
}

Input_bounds input_bounds(struct soap* soap)
{
    const Plugin_data* data = data_of(soap);
    return data ? data->bounds : Input_bounds{};
}

} // namespace keldo::ext::gsoap::util
