/*
 * Connects the image writer to its host: the extension offers one factory that builds the writer
 * by its type name, and it puts the host's recording manager into a slot that the whole module
 * shares. A writer asks for the manager when it starts, so the host has to set its manager before
 * that for the writer to join it; a manager set later leaves a running writer where it is.
 */
#include "diskio_extension.h"

#include "diskio_image_writer.h"

#include "keldo/exception.h"
#include "keldo/util/rec/recording_manager.h"
#include "keldo/util/weak_slot.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::diskio
{
namespace
{
util::Weak_slot<util::rec::Recording_manager>& recording_manager_slot()
{
    // Built on first use, so the initialisation order of other static objects does not matter.
    static util::Weak_slot<util::rec::Recording_manager> slot;
    return slot;
}
} // namespace

std::shared_ptr<util::rec::Recording_manager> recording_manager_instance()
{
    return recording_manager_slot().get_or_keep([] { return util::rec::Recording_manager::instance(); });
}

std::vector<cmp::Component_info> Diskio_component_factory::component_infos()
{
    return {Diskio_image_writer::static_component_info()};
}

std::shared_ptr<cmp::Component>
Diskio_component_factory::create_component(const std::string& type_id,
                                           const cmp::Property_id_to_value_map* values)
{
    if (type_id != Diskio_image_writer::type_name())
        return nullptr;
    return std::make_shared<Diskio_image_writer>(values);
}

Diskio_extension::Diskio_extension() : factory_(std::make_shared<Diskio_component_factory>())
{
    add_capability(cap::names::recording_manager());
    add_capability(cap::names::component_factory());
}

Diskio_extension::~Diskio_extension() = default;

void Diskio_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Diskio_extension::name() const
{
    return "keldo::xtn::diskio::Diskio_extension";
}

void Diskio_extension::set_settings(const boost::property_tree::ptree& settings)
{
    factory_->set_settings(settings);
}

void Diskio_extension::set_recording_manager(const std::shared_ptr<util::rec::Recording_manager>& manager)
{
    // Tested before the slot is touched, so a refused call leaves the manager set earlier in
    // place.
    if (!manager)
        throw Invalid_pointer();
    recording_manager_slot().set(manager);
}

std::shared_ptr<cap::cmp::Extension_component_factory> Diskio_extension::component_factory()
{
    // The same object on each call, so later settings also reach a factory the host already holds.
    return factory_;
}

} // namespace keldo::xtn::diskio

KELDO_EXTENSION(keldo::xtn::diskio::Diskio_extension)
