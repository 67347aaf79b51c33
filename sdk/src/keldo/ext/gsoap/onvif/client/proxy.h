// The program's layer over the generated ONVIF binding proxies: one object
// per service keeping its endpoint and credentials, preparing every call
// (WS-Addressing To, WS-Security UsernameToken) and turning gSOAP results into
// success or failure with a Debug line. gSOAP objects never leave this layer.
#pragma once

#include "keldo/ext/gsoap/onvif/data/tptz/requests.h"
#include "keldo/ext/gsoap/onvif/data/tt/capabilities.h"
#include "keldo/ext/gsoap/onvif/data/tt/device.h"
#include "keldo/ext/gsoap/onvif/data/tt/media.h"
#include "keldo/ext/gsoap/onvif/data/tt/options.h"
#include "keldo/ext/gsoap/onvif/data/tt/profile.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct soap;
class DeviceBindingProxy;
class MediaBindingProxy;
class PTZBindingProxy;
class PullPointSubscriptionBindingProxy;

namespace keldo::ext::gsoap::onvif::client
{

using Proxy_credentials = std::pair<std::string, std::string>;

// gSOAP's name of an error code without its "SOAP_" prefix; null for a code
// without a name.
const char* soap_error_name(int code);

// The Debug text that check_result logs for a failed call.
std::string soap_error_text(int code, const std::string& call, const std::string& fault);

class Proxy
{
  public:
    // A null context throws keldo::Invalid_pointer.
    Proxy(struct soap* context, std::string endpoint, std::optional<Proxy_credentials> credentials = std::nullopt);
    virtual ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    void set_endpoint(const std::string& endpoint);
    void set_credentials(const std::string& user_name, const std::string& password);

    const std::string& endpoint() const { return endpoint_; }
    const std::optional<Proxy_credentials>& credentials() const { return credentials_; }
    struct soap* context() const { return context_; }

    // Before every call: the header with the To element and, with
    // credentials, a UsernameToken "Auth" carrying a password digest.
    void prepare_call();
    // After every call: true for 0, otherwise a Debug line and false.
    bool check_result(int error, const std::string& call);

  protected:
    virtual void apply_endpoint() = 0;

  private:
    struct soap* context_;
    std::string endpoint_;
    std::optional<Proxy_credentials> credentials_;
};

class Device_binding_proxy : public Proxy
{
  public:
    Device_binding_proxy(struct soap* context, std::string endpoint,
                         std::optional<Proxy_credentials> credentials = std::nullopt);
    ~Device_binding_proxy() override;

    // Every category; null on failure or when the answer holds none.
    std::unique_ptr<data::tt::Capabilities> get_capabilities();
    // Null on failure or when the answer holds none.
    std::unique_ptr<data::tt::Hostname_information> get_hostname();

  protected:
    void apply_endpoint() override;

  private:
    std::unique_ptr<DeviceBindingProxy> proxy_;
};

class Media_binding_proxy : public Proxy
{
  public:
    Media_binding_proxy(struct soap* context, std::string endpoint,
                        std::optional<Proxy_credentials> credentials = std::nullopt);
    ~Media_binding_proxy() override;

    // Null on failure or when the answer lacks its Profile.
    std::unique_ptr<data::tt::Profile> get_profile(const std::string& profile_token);
    // In the device's order; null on failure.
    std::unique_ptr<std::vector<std::shared_ptr<data::tt::Profile>>> get_profiles();
    // Asked with neither a configuration nor a profile token; null on
    // failure or when the answer lacks its Options.
    std::unique_ptr<data::tt::Video_encoder_configuration_options> get_video_encoder_configuration_options();
    // The URI of the profile's RTP-unicast stream over RTSP (no tunnel);
    // null on failure or when the answer lacks its MediaUri.
    std::unique_ptr<data::tt::Media_uri> get_stream_uri(const std::string& profile_token);
    // Sent with ForcePersistence.
    bool set_video_encoder_configuration(const data::tt::Video_encoder_configuration& configuration);

  protected:
    void apply_endpoint() override;

  private:
    std::unique_ptr<MediaBindingProxy> proxy_;
};

class Ptz_binding_proxy : public Proxy
{
  public:
    Ptz_binding_proxy(struct soap* context, std::string endpoint,
                      std::optional<Proxy_credentials> credentials = std::nullopt);
    ~Ptz_binding_proxy() override;

    bool continuous_move(const data::tptz::Continuous_move& request);
    bool stop(const data::tptz::Stop& request);

  protected:
    void apply_endpoint() override;

  private:
    std::unique_ptr<PTZBindingProxy> proxy_;
};

// Created and addressed only: the ONVIF clients call no operation on it.
class Pull_point_subscription_binding_proxy : public Proxy
{
  public:
    Pull_point_subscription_binding_proxy(struct soap* context, std::string endpoint,
                                          std::optional<Proxy_credentials> credentials = std::nullopt);
    ~Pull_point_subscription_binding_proxy() override;

  protected:
    void apply_endpoint() override;

  private:
    std::unique_ptr<PullPointSubscriptionBindingProxy> proxy_;
};

} // namespace keldo::ext::gsoap::onvif::client
