// The ONVIF device probe over WS-Discovery: one Probe for ONVIF video
// transmitters on the multicast group, the transport addresses of the
// answers; the discoverer that reports each address as one device record
// (which the ONVIF extension's discoverer then asks for its profiles), and
// the printing of the answers.
#pragma once

#include "keldo/ext/gsoap/disco/data/wsdd.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace keldo::xtn::wsdd
{

// "WSDD extension ONVIF discoverer"
const char* discoverer_log_prefix();

// The addresses of the answers' XAddrs, split at every blank, without empty
// pieces or duplicates, in ascending order.
std::set<std::string> device_addresses(const ext::gsoap::disco::data::wsdd::Probe_matches_type& matches);

// One probe with the receive time-out (seconds) for the device type; null
// when the Probe could not be sent.
std::unique_ptr<std::set<std::string>> probe_onvif_device_addresses(double timeout,
                                                                    const std::string& device_type);

// "Found ONVIF device:" and the match's lines, indented, for every match in
// the order received.
void print_devices(std::ostream& out, const ext::gsoap::disco::data::wsdd::Probe_matches_type& matches);

class Wsdd_extension_onvif_discoverer final : public res::Discoverer
{
  public:
    std::string name() const override;
    void discover(const Collector& collector) override;
    // This discoverer searches by itself only.
    void rediscover(const Device_message& devices, const Collector& collector) override;
};

class Wsdd_extension_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;

    bool disabled = false;
};

} // namespace keldo::xtn::wsdd
