// Out-of-line destructors, so that each interface's type information lives
// once, in the SDK, for the casts that host and extensions make.
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/cap/st/app/extension_with_application_info.h"
#include "keldo/xtn/cap/st/auth/extension_with_credentials_manager_subject.h"
#include "keldo/xtn/cap/st/cuda/extension_with_cuda_context_provider.h"
#include "keldo/xtn/cap/st/rec/extension_with_recording_manager.h"
#include "keldo/xtn/cap/tsf/extension_with_transformer_factory.h"

namespace keldo::xtn::cap
{
disco::Extension_with_discoverer_factory::~Extension_with_discoverer_factory() = default;
po::Extension_with_program_options::~Extension_with_program_options() = default;
st::app::Extension_with_application_info::~Extension_with_application_info() = default;
st::auth::Extension_with_credentials_manager_subject::~Extension_with_credentials_manager_subject() = default;
st::cuda::Extension_with_cuda_context_provider::~Extension_with_cuda_context_provider() = default;
st::rec::Extension_with_recording_manager::~Extension_with_recording_manager() = default;
run::Extension_runnable_factory::~Extension_runnable_factory() = default;
run::Extension_with_runnable_factory::~Extension_with_runnable_factory() = default;
tsf::Extension_with_transformer_factory::~Extension_with_transformer_factory() = default;
} // namespace keldo::xtn::cap
