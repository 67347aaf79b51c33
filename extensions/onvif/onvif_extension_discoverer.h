// The discoverer that turns every ONVIF device address that WS-Discovery
// found into one device record per usable media profile, and its factory.
#pragma once

#include "keldo/auth/credentials.h"
#include "keldo/ext/gsoap/onvif/data/tt/media.h"
#include "keldo/ext/gsoap/onvif/data/tt/options.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::res
{
class Credentials_manager_subject;
}

namespace keldo::xtn::onvif
{

// "ONVIF extension discoverer"
const char* discoverer_log_prefix();

// Whether a credentials record's URI applies to a device: scheme, host and
// port are compared where both sides give one (case matters); an empty part
// on either side matches anything, so a record without authority applies to
// every host.
class credential_uri_matcher
{
  public:
    // A device URI whose query the parser refuses throws its error.
    explicit credential_uri_matcher(const std::string& device_uri);
    bool operator()(const std::string& record_uri) const;

  private:
    std::string scheme_;
    std::string host_;
    std::string port_;
};

// The encoder settings that a profile's record carries as its values.
struct Profile_encoder_settings
{
    std::string encoding;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double quality = 0.0;
    double frame_rate = 1.0;
    std::uint32_t encoding_interval = 1;
    double bit_rate = 10000.0;
    std::optional<std::uint32_t> gov_length;
    std::optional<std::string> profile;
};

// The profile's current settings; what its configuration lacks (rate
// control, MPEG-4 or H.264 part) comes from the device's options. A range
// bound that a rule reads and the options lack throws
// keldo::Interval_exception, a negative size, interval or GOV length
// keldo::Bad_cast_to.
Profile_encoder_settings
profile_encoder_settings(const ext::gsoap::onvif::data::tt::Video_encoder_configuration& configuration,
                         const ext::gsoap::onvif::data::tt::Video_encoder_configuration_options& options);

class Onvif_extension_discoverer final : public res::Discoverer
{
  public:
    explicit Onvif_extension_discoverer(std::vector<auth::Credentials> option_credentials);

    std::string name() const override;
    void discover(const Collector& collector) override;
    void rediscover(const Device_message& devices, const Collector& collector) override;

  private:
    std::vector<auth::Credentials> option_credentials_;
};

// The profiles reported for the device: the store's matching credentials,
// then none, then the option credentials, until one attempt reaches it.
int query_device_with_credentials(const std::string& device_uri,
                                  const std::shared_ptr<res::Credentials_manager_subject>& subject,
                                  const std::vector<auth::Credentials>& option_credentials,
                                  const res::Discoverer::Collector& collector);

class Onvif_extension_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;

    void set_option_credentials(std::vector<auth::Credentials> credentials);
    std::vector<auth::Credentials> option_credentials() const;

  private:
    std::vector<auth::Credentials> option_credentials_;
};

} // namespace keldo::xtn::onvif
