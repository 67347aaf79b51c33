// The presentation source of one VideoItem: hands the layer's choice of data
// and every frame to the item until it is detached, after which nothing
// reaches the item.
#pragma once

#include "keldo/log/log_throttle.h"
#include "keldo/lyr/source.h"

#include <memory>
#include <mutex>
#include <vector>

namespace keldo::gui::qml
{

class Video_item;

class Keldo_video_source : public keldo::lyr::Source
{
  public:
    // The item is not owned; it must outlive the source or be detached first.
    Keldo_video_source(keldo::lyr::Presentation_request description,
                       std::vector<keldo::tsf::Description> descriptions, Video_item* item);
    ~Keldo_video_source() override;

    // Transport 1 frames to push_frame, transport 2 to push_raw_frame; what
    // the item throws is logged (throttled) here, so that it never reaches
    // the layer's delivery thread.
    void receive_data(const std::shared_ptr<keldo::tsf::Data>& data) override;
    // The layer's choice to the item; an empty tree when there is none, or
    // when the item throws on the choice.
    void transformation_changed() override;

    // Waits for a call running in the item; afterwards none reaches it.
    void detach();
    // Null once detached.
    Video_item* video_item() const;

  private:
    mutable std::mutex data_mutex_;
    std::mutex detach_mutex_;
    Video_item* video_item_;
    keldo::log::Log_throttle failure_throttle_;
};

} // namespace keldo::gui::qml
