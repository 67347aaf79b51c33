// One gSOAP context for one ONVIF device with a proxy of each service, and
// the connection a component opens: the device's capabilities and the service
// proxies pointed at the addresses it reports.
#pragma once

#include "keldo/ext/gsoap/onvif/client/proxy.h"
#include "keldo/ext/gsoap/util/soap.h"

#include <memory>
#include <optional>
#include <string>

namespace keldo::ext::gsoap::onvif::client
{

class Onvif_binding_set
{
  public:
    explicit Onvif_binding_set(std::string device_uri);
    ~Onvif_binding_set();
    Onvif_binding_set(const Onvif_binding_set&) = delete;
    Onvif_binding_set& operator=(const Onvif_binding_set&) = delete;

    util::Soap& soap() { return soap_; }
    const std::string& device_uri() const { return device_uri_; }
    Device_binding_proxy& device() { return *device_; }
    Pull_point_subscription_binding_proxy& pull_point() { return *pull_point_; }
    Media_binding_proxy& media() { return *media_; }
    Ptz_binding_proxy& ptz() { return *ptz_; }

  private:
    util::Soap soap_;
    std::string device_uri_;
    std::unique_ptr<Device_binding_proxy> device_;
    std::unique_ptr<Pull_point_subscription_binding_proxy> pull_point_;
    std::unique_ptr<Media_binding_proxy> media_;
    std::unique_ptr<Ptz_binding_proxy> ptz_;
};

class Onvif_device_connection
{
  public:
    // Seconds that one connection attempt, receive, send or whole message
    // may take.
    static constexpr double connect_timeout = 2.0;
    static constexpr double io_timeout = 1.0;

    // Never fails because of the device: without its capabilities the
    // connection has no events, media or PTZ proxy.
    explicit Onvif_device_connection(const std::string& device_uri,
                                     const std::optional<Proxy_credentials>& credentials = std::nullopt);
    ~Onvif_device_connection();
    Onvif_device_connection(const Onvif_device_connection&) = delete;
    Onvif_device_connection& operator=(const Onvif_device_connection&) = delete;

    Onvif_binding_set& binding_set() { return *binding_set_; }
    Device_binding_proxy& device_proxy() { return binding_set_->device(); }
    const std::shared_ptr<const data::tt::Capabilities>& capabilities() const { return capabilities_; }
    Pull_point_subscription_binding_proxy* events_proxy() const { return events_proxy_; }
    Media_binding_proxy* media_proxy() const { return media_proxy_; }
    Ptz_binding_proxy* ptz_proxy() const { return ptz_proxy_; }

  private:
    std::unique_ptr<Onvif_binding_set> binding_set_;
    std::shared_ptr<const data::tt::Capabilities> capabilities_;
    Pull_point_subscription_binding_proxy* events_proxy_ = nullptr;
    Media_binding_proxy* media_proxy_ = nullptr;
    Ptz_binding_proxy* ptz_proxy_ = nullptr;
};

} // namespace keldo::ext::gsoap::onvif::client
