#include "keldo/ext/gst/pipeline/pipeline_config.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/ext/gst/util/launch_string.h"

namespace keldo::ext::gst::pipeline
{

void Pipeline_config::set_launch(std::string launch, std::vector<std::string> secrets,
                                 std::vector<Element_text_property> properties)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    launch_ = std::move(launch);
    properties_ = std::move(properties);
    secrets_.clear();
    for (auto& secret : secrets)
    {
        if (secret.empty())
            continue;
        // The escaped form first: it contains the plain one.
        const std::string quoted = util::quote_launch_value(secret);
        secrets_.push_back(quoted.substr(1, quoted.size() - 2));
        secrets_.push_back(std::move(secret));
    }
}

std::string Pipeline_config::launch() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return launch_;
}

std::vector<Element_text_property> Pipeline_config::element_properties() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return properties_;
}

std::string Pipeline_config::masked(std::string text) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& secret : secrets_)
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
        {
            text.replace(at, secret.size(), cmp::pb::secret_value_mask());
            at += cmp::pb::secret_value_mask().size();
        }
    return text;
}

void Pipeline_config::push(Frame frame)
{
    const std::lock_guard<std::mutex> lock(push_mutex_);
    if (push_entry_)
        push_entry_(std::move(frame));
}

void Pipeline_config::set_push_entry(const void* owner, Push_entry entry)
{
    const std::lock_guard<std::mutex> lock(push_mutex_);
    push_owner_ = entry ? owner : nullptr;
    push_entry_ = std::move(entry);
}

void Pipeline_config::clear_push_entry_if(const void* owner)
{
    const std::lock_guard<std::mutex> lock(push_mutex_);
    if (push_owner_ == owner)
    {
        push_owner_ = nullptr;
        push_entry_ = nullptr;
    }
}

} // namespace keldo::ext::gst::pipeline
