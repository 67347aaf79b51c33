// Pipeline_config: the launch description of a streaming pipeline and the
// entry through which its owner hands frames to it; one object shared by a
// streamer component and each Gst_pipeline it creates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::gst::pipeline
{

// The bytes of one frame and what keeps them alive: a shared reference to
// the message that holds them, so that the message itself stays untouched
// and every other receiver of it sees it whole. The bytes are read only and
// keep their address while the owner lives.
struct Frame
{
    std::shared_ptr<const void> owner;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// A text property that the pipeline sets on its named element once the
// description is parsed: for values that must not stand in the description,
// which GStreamer prints at its debug levels (passwords).
struct Element_text_property
{
    std::string element;
    std::string property;
    std::string value;
};

class Pipeline_config
{
  public:
    using Push_entry = std::function<void(Frame)>;

    // The launch description, the secret values that it or the element
    // properties hold, and those properties. Empty at creation.
    void set_launch(std::string launch, std::vector<std::string> secrets = {},
                    std::vector<Element_text_property> properties = {});
    std::string launch() const;
    std::vector<Element_text_property> element_properties() const;
    // The text with every secret value (as written and as escaped in the
    // description) replaced by the mask: what log lines may show.
    std::string masked(std::string text) const;

    // Hands the frame to the registered entry; without one it does nothing.
    void push(Frame frame);

    // Replaces the entry; an empty one unregisters. clear_push_entry_if
    // unregisters only the entry of that owner (a pipeline going away must
    // not remove its successor's).
    void set_push_entry(const void* owner, Push_entry entry);
    void clear_push_entry_if(const void* owner);

  private:
    mutable std::mutex mutex_;
    std::string launch_;
    std::vector<std::string> secrets_;
    std::vector<Element_text_property> properties_;
    // Guarded by its own mutex, held while the entry runs, so that the
    // owner's unregistration waits for a push in progress.
    std::mutex push_mutex_;
    const void* push_owner_ = nullptr;
    Push_entry push_entry_;
};

} // namespace keldo::ext::gst::pipeline
