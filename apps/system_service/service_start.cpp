#include "service_start.h"

#include "keldo/system_type.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace keldo::app
{

Message_text organisation()
{
    return Message_text("Keldo Works");
}

std::string make_banner(const Sdk_version& version)
{
    return format("Keldo %s (%s %s.%s.%s)", system_type_table().display_text(System_type::System_v2),
                  system_version_table().display_text(System_version::System_v2_dusty_delta),
                  std::to_string(version.major), std::to_string(version.minor), std::to_string(version.patch))
        .text;
}

std::string make_system_identifier()
{
    // Each identifier is drawn from the operating system's random source.
    boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}


} // namespace keldo::app
