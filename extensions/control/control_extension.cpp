#include "control_extension.h"

#include "control_io_runnable.h"
#include "control_runnable.h"

#include "keldo/exception.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/util/app/application_info.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::control
{

std::shared_ptr<cap::run::Extension_runnable> Control_runnable_factory::create(std::uint32_t index)
{
    if (index == 0)
    {
        auto runnable = std::make_shared<Control_runnable>(endpoint_);
        runnable->add_search_directories(pipeline_directories_);
        return runnable;
    }
    if (index == 1)
    {
        auto runnable = std::make_shared<Control_io_runnable>();
        runnable->set_settings(settings_);
        return runnable;
    }
    return nullptr;
}

void Control_runnable_factory::process_options(const boost::program_options::variables_map& variables,
                                               const std::shared_ptr<util::app::Application_info>& info)
{
    if (!info)
        throw Invalid_pointer();
    const auto [given, url] = lyr::msg::system_v2::network_service_url_option(variables);
    if (given)
    {
        endpoint_ = url;
        if (const auto star = endpoint_.find('*'); star != std::string::npos)
            endpoint_.replace(star, 1, "localhost");
    }
    pipeline_directories_.push_back(info->user_data_directory().string());
}

Control_extension::Control_extension() : factory_(std::make_shared<Control_runnable_factory>())
{
    add_capability(cap::names::application_info());
    add_capability(cap::names::program_options());
    add_capability(cap::names::runnable_factory());
}

void Control_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Control_extension::name() const
{
    return "keldo::xtn::control";
}

void Control_extension::set_settings(const boost::property_tree::ptree& settings)
{
    factory_->set_settings(settings);
}

void Control_extension::set_application_info(const std::shared_ptr<util::app::Application_info>& info)
{
    if (!info)
        throw Invalid_pointer();
    application_info_ = info;
}

boost::program_options::options_description Control_extension::options_description()
{
    return boost::program_options::options_description("Control extension", 80, 40);
}

std::optional<int> Control_extension::process(const boost::program_options::variables_map& variables)
{
    factory_->process_options(variables, application_info_ ? application_info_
                                                           : util::app::Application_info::instance());
    return std::nullopt;
}

std::shared_ptr<cap::run::Extension_runnable_factory> Control_extension::runnable_factory()
{
    return factory_;
}

} // namespace keldo::xtn::control

KELDO_EXTENSION(keldo::xtn::control::Control_extension)
