// What the Vimba grabber, discoverer and tools share: the process's one
// started Vimba system, the observer that turns filled frames into a signal,
// and the texts of the result codes.
#pragma once

#include "keldo/ext/vimba/api/vimba_api.h"

#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace keldo::ext::vimba
{

// While one exists the system is started; the last holder's release shuts it down.
class Vimba_context
{
  public:
    Vimba_context();
    ~Vimba_context();
    Vimba_context(const Vimba_context&) = delete;
    Vimba_context& operator=(const Vimba_context&) = delete;

    // The shared context (a registered singleton), made when none lives.
    static std::shared_ptr<Vimba_context> instance();
};

class Vimba_frame_observer final : public api::Frame_observer
{
  public:
    using Frame_signal = boost::signals2::signal<void(api::Frame_ptr)>;

    explicit Vimba_frame_observer(api::Camera_ptr camera);
    ~Vimba_frame_observer() override;

    // Raises the signal on the delivering thread; without a connection the frame is ignored.
    void frame_received(const api::Frame_ptr& frame) override;

    Frame_signal frame_signal;
};

std::string vimba_error_text(api::Error code);

} // namespace keldo::ext::vimba
