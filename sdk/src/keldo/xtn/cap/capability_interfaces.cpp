// Out-of-line destructors, so that each interface's type information lives
// once, in the SDK, for the casts that host and extensions make.
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/cap/st/app/extension_with_application_info.h"

namespace keldo::xtn::cap
{
po::Extension_with_program_options::~Extension_with_program_options() = default;
st::app::Extension_with_application_info::~Extension_with_application_info() = default;
run::Extension_runnable_factory::~Extension_runnable_factory() = default;
run::Extension_with_runnable_factory::~Extension_with_runnable_factory() = default;
} // namespace keldo::xtn::cap
