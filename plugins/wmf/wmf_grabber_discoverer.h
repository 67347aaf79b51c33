// Lists the local video capture devices and reports one ready-made Media
// Foundation Grabber per device, its video modes offered as choices.
#pragma once

#include "keldo/ext/wmf/media_foundation.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldo::pb::controlmessages::v1
{
class MessageBase;
}

namespace keldo::cmp::plg::wmf
{

namespace mf = keldo::ext::wmf;

// One listed device during one discovery.
struct Wmf_discovered_device
{
    std::u16string symbolic_link;
    std::string friendly_name;
    // The friendly name, "#" and how many devices of that name came so far.
    std::string device_id;
    std::vector<mf::video_media_type_details> video_modes;
};

// The choices and the display text that a device's modes give.
struct Wmf_mode_collections
{
    std::map<double, std::set<std::string>> frame_rates;
    std::map<std::pair<std::int32_t, std::int32_t>, std::set<std::string>> sizes;
    std::set<std::string> video_type_names;
    // Sorted.
    std::vector<std::string> mode_lines;
};

// Modes of one frame per second or less (or without a rate) are left out.
Wmf_mode_collections collect_modes(const Wmf_discovered_device& device);
// "Supported video modes:" and a line break, then every line and a line break.
std::string display_text(const std::vector<std::string>& mode_lines);
// The entry's message of the device.
std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase> make_device_entry(const Wmf_discovered_device& device,
                                                                                const std::string& discoverer_id);

class Wmf_grabber_discoverer final : public res::Discoverer
{
  public:
    std::string name() const override;
    void discover(const Collector& collector) override;
    void rediscover(const Device_message&, const Collector&) override {}
};

class Wmf_grabber_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;
};

} // namespace keldo::cmp::plg::wmf
