/*
 * Builds the client side of one device: a started gSOAP context, four service proxies that share
 * it, and a first GetCapabilities call that decides which of them callers may use. The device
 * proxy stays at the given URI, while the events, media and PTZ proxies move to the addresses in
 * the answer. Because the proxies share one context and its header, their calls must run one after
 * another.
 */
#include "keldo/ext/gsoap/onvif/client/onvif_device_connection.h"

#include "keldo/ext/gsoap/data/required_element_missing.h"
#include "keldo/ext/gsoap/util/input_bounds.h"
#include "keldo/log/logger.h"

#include "stdsoap2.h"

namespace keldo::ext::gsoap::onvif::client
{

// All four proxies start at device_uri; Onvif_device_connection later redirects those whose
// service the device reports.
Onvif_binding_set::Onvif_binding_set(std::string device_uri) : soap_(util::Soap::tcp), device_uri_(std::move(device_uri))
{
    soap_.start();
    // A device's answers are read under the bounds of every SOAP message the
    // program receives; their size is the context's own limit.
    if (struct soap* context = soap_.context())
    {
        util::Input_bounds bounds;
        bounds.max_bytes = static_cast<std::size_t>(context->recv_maxlength);
        util::bound_input(context, bounds);
    }
    device_ = std::make_unique<Device_binding_proxy>(soap_.context(), device_uri_);
    pull_point_ = std::make_unique<Pull_point_subscription_binding_proxy>(soap_.context(), device_uri_);
    media_ = std::make_unique<Media_binding_proxy>(soap_.context(), device_uri_);
    ptz_ = std::make_unique<Ptz_binding_proxy>(soap_.context(), device_uri_);
}

// The proxies keep raw pointers to the context, so they go before it is stopped.
Onvif_binding_set::~Onvif_binding_set()
{
    device_.reset();
    pull_point_.reset();
    media_.reset();
    ptz_.reset();
    soap_.stop();
}

Onvif_device_connection::Onvif_device_connection(const std::string& device_uri,
                                                 const std::optional<Proxy_credentials>& credentials)
    : binding_set_(std::make_unique<Onvif_binding_set>(device_uri))
{
    // The limits must be set before get_capabilities below, which is already a network call.
    auto& soap = binding_set_->soap();
    soap.set_timeout(io_timeout);
    soap.set_send_timeout(io_timeout);
    soap.set_transfer_timeout(io_timeout);
    // A silent device must not hold the caller for as long as the system
    // lets a connection attempt wait.
    soap.context()->connect_timeout = util::gsoap_timeout(connect_timeout);
    auto give_credentials = [&credentials](Proxy& proxy)
    {
        if (credentials)
            proxy.set_credentials(credentials->first, credentials->second);
    };
    give_credentials(binding_set_->device());
    try
    {
        capabilities_ = binding_set_->device().get_capabilities();
    }
    catch (const keldo::ext::gsoap::data::Required_element_missing& e)
    {
        // An answer that cannot be converted counts as no answer: the constructor still succeeds,
        // with only the device proxy usable.
        KELDO_LOG(Debug, "ONVIF device '" + device_uri + "' answered GetCapabilities without a required element: " +
                             std::string(e.what()));
        capabilities_.reset();
    }
    if (!capabilities_)
        return;
    if (capabilities_->events)
    {
        // Borrowed from binding_set_, so it is valid only while this connection lives; it stays
        // null when the device reports no such service.
        events_proxy_ = &binding_set_->pull_point();
        events_proxy_->set_endpoint(capabilities_->events->x_addr);
        give_credentials(*events_proxy_);
    }
    if (capabilities_->media)
    {
        media_proxy_ = &binding_set_->media();
        media_proxy_->set_endpoint(capabilities_->media->x_addr);
        give_credentials(*media_proxy_);
    }
    if (capabilities_->ptz)
    {
        ptz_proxy_ = &binding_set_->ptz();
        ptz_proxy_->set_endpoint(capabilities_->ptz->x_addr);
        give_credentials(*ptz_proxy_);
    }
}

Onvif_device_connection::~Onvif_device_connection()
{
    capabilities_.reset();
    binding_set_.reset();
}

} // namespace keldo::ext::gsoap::onvif::client
