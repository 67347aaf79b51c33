#include "keldo/ext/gsoap/util/input_bounds.h"

#include "stdsoap2.h"

#include <memory>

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
    Input_scanner scanner;
    // No more bytes for this message: a datagram was read, or a bound broken.
    bool ended = false;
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
    data->ended = false;
    return data->fprepareinitrecv ? data->fprepareinitrecv(soap) : SOAP_OK;
}

size_t bounded_recv(struct soap* soap, char* buffer, size_t length)
{
    Plugin_data* data = data_of(soap);
    if (!data || !data->frecv)
        return 0;
    if (data->ended)
        return 0;
    const size_t received = data->frecv(soap, buffer, length);
    if (received == 0)
        return 0;
    // A datagram is the whole message: a message that does not end in it
    // is incomplete, it never takes the next datagram in.
    if (is_datagram(soap))
        data->ended = true;
    const size_t accepted = data->scanner.feed(buffer, received);
    if (accepted < received)
        data->ended = true;
    return accepted;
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
    soap->frecv = bounded_recv;
    soap->fprepareinitrecv = begin_message;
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

Input_bounds input_bounds(struct soap* soap)
{
    const Plugin_data* data = data_of(soap);
    return data ? data->bounds : Input_bounds{};
}

} // namespace keldo::ext::gsoap::util
