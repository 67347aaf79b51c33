// The host's application information as this library sees it: held weakly
// once the host hands it over, the process's own otherwise.
#pragma once

#include "keldo/util/app/application_info.h"

#include <memory>

namespace keldo::xtn::gstreamer
{

// An empty pointer throws keldo::Invalid_pointer.
void store_application_info(const std::shared_ptr<util::app::Application_info>& info);
std::shared_ptr<util::app::Application_info> application_info();

} // namespace keldo::xtn::gstreamer
