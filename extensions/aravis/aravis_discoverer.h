// Discovery of the GenICam cameras that Aravis sees: one report per camera
// naming the Aravis camera component, with its fixed properties filled for
// that camera, one property per feature of the categories the extension's
// settings name for it, and a listing of those features as display text.
#pragma once

#include "aravis_options.h"

#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp
{
class Property_container;
}

namespace keldo::xtn::aravis
{

// The six fixed properties of a discovered camera, in report order.
void add_discovered_camera_properties(cmp::Property_container& container, const std::string& device_id);

class Aravis_discoverer final : public res::Discoverer
{
  public:
    Aravis_discoverer(std::shared_ptr<Aravis_options> options,
                      std::shared_ptr<ext::aravis::Aravis_context> context);

    std::string name() const override;
    // The cameras one after another on the calling thread; an error while one
    // is described ends the call, and those reported before stay reported.
    void discover(const Collector& collector) override;
    void rediscover(const Device_message&, const Collector&) override {}

  private:
    std::shared_ptr<Aravis_options> options_;
    std::shared_ptr<ext::aravis::Aravis_context> context_;
};

class Aravis_discoverer_factory final : public res::Discoverer_factory
{
  public:
    Aravis_discoverer_factory(std::shared_ptr<Aravis_options> options,
                              std::shared_ptr<ext::aravis::Aravis_context> context)
        : options_(std::move(options)), context_(std::move(context))
    {
    }

    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;

  private:
    std::shared_ptr<Aravis_options> options_;
    std::shared_ptr<ext::aravis::Aravis_context> context_;
};

} // namespace keldo::xtn::aravis
