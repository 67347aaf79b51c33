#include "keldo/gui/qml/keldo_video_source.h"

#include "keldo/gui/qml/video_item.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>

namespace keldo::gui::qml
{

Keldo_video_source::Keldo_video_source(keldo::lyr::Presentation_request description,
                                       std::vector<keldo::tsf::Description> descriptions, Video_item* item)
    : keldo::lyr::Source(std::move(description), std::move(descriptions)), video_item_(item),
      failure_throttle_(boost::posix_time::seconds(5))
{
}

Keldo_video_source::~Keldo_video_source() = default;

void Keldo_video_source::receive_data(const std::shared_ptr<keldo::tsf::Data>& data)
{
    const std::lock_guard<std::mutex> lock(data_mutex_);
    if (!video_item_ || !data)
        return;
    try
    {
        switch (data->type)
        {
        case keldo::tsf::Data::Type::Message_data:
            video_item_->push_frame(data->container, data->index);
            break;
        case keldo::tsf::Data::Type::Buffer:
            // The item is shared with other receivers: its bytes stay.
            video_item_->push_raw_frame(data->buffer);
            break;
        default:
            break;
        }
    }
    catch (const std::exception& e)
    {
        keldo::log::Log_record_header header(keldo::log::Severity::Warning);
        keldo::log::apply_log_throttle(header, failure_throttle_);
        keldo::log::log_exception(header, e);
    }
}

void Keldo_video_source::transformation_changed()
{
    const std::lock_guard<std::mutex> lock(data_mutex_);
    if (!video_item_)
        return;
    const std::string source = name();
    const auto request = description();
    if (!request)
        return;
    const keldo::tsf::Description tree = transformation();
    if (tree.empty())
    {
        KELDO_LOG(Warning, keldo::format("No transformation available for source '%s'.", source));
        video_item_->on_transformation(*request, keldo::tsf::Description());
        return;
    }
    KELDO_LOG(Debug, keldo::format("Transformation available for source '%s'.", source));
    try
    {
        video_item_->on_transformation(*request, tree);
    }
    catch (const std::exception&)
    {
        video_item_->on_transformation(*request, keldo::tsf::Description());
    }
}

void Keldo_video_source::detach()
{
    const std::lock_guard<std::mutex> detach_lock(detach_mutex_);
    const std::lock_guard<std::mutex> lock(data_mutex_);
    video_item_ = nullptr;
}

Video_item* Keldo_video_source::video_item() const
{
    const std::lock_guard<std::mutex> lock(data_mutex_);
    return video_item_;
}

} // namespace keldo::gui::qml
