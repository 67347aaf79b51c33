// A module's access to the presentation layer: it registers the
// presentation source objects of its views, gives it sinks for messages of
// its own, releases views and lists the resources on offer. It holds the
// managers weakly: after a rebuild of the layer it is no longer valid and
// does nothing.
#pragma once

#include "keldo/lyr/prs/presentation_access.h"

#include <memory>
#include <string>

namespace keldo::lyr::prs
{

class Presentation_manager;
class Resource_store;

class Presentation_access_handler : public Presentation_access
{
  public:
    Presentation_access_handler(std::string name, const std::shared_ptr<Presentation_manager>& presentations,
                                const std::shared_ptr<Resource_store>& resources);

    std::shared_ptr<lyr::Sink> create_presentation_source(const std::string& endpoint_name) override;
    bool create_presentation_sink(const std::shared_ptr<lyr::Source>& source) override;
    void release_presentation_sink(const std::string& presentation_id) override;
    bool is_valid() override;
    std::vector<Resource_entry> resources() override;

    const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::weak_ptr<Presentation_manager> presentations_;
    std::weak_ptr<Resource_store> resources_;
};

} // namespace keldo::lyr::prs
