// Attaches the virtual game controller "Keldo Service Pad" when the service
// creates the extension, prints "Virtual controller attached: <GUID text>",
// and moves the right stick between 30000 and 0 every 100 ms until the
// extension goes.
#include "support/peers/virtual_controller.h"

#include "keldo/ext/sdl2/sdl_context.h"
#include "keldo/xtn/extension_export.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

namespace keldo::test
{

class Virtual_controller_extension : public xtn::Extension
{
  public:
    Virtual_controller_extension()
        : context_(std::make_shared<ext::sdl2::SDL_context>(ext::sdl2::joystick_subsystems)),
          pad_(std::make_unique<Virtual_controller>("Keldo Service Pad"))
    {
        std::cout << "Virtual controller attached: " << pad_->guid() << std::endl;
        mover_ = std::thread(
            [this]
            {
                for (bool out = true; !stopping_; out = !out)
                {
                    pad_->set_axis(2, out ? 30000 : 0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
    }
    ~Virtual_controller_extension() override
    {
        stopping_ = true;
        mover_.join();
        pad_.reset();
    }

    void set_singletons(const xtn::Extension_singletons& singletons) override
    {
        xtn::adopt_singletons(singletons);
    }
    std::string name() const override { return "keldo::test::Virtual_controller_extension"; }
    void set_settings(const boost::property_tree::ptree&) override {}

  private:
    std::shared_ptr<ext::sdl2::SDL_context> context_;
    std::unique_ptr<Virtual_controller> pad_;
    std::atomic<bool> stopping_{false};
    std::thread mover_;
};

} // namespace keldo::test

KELDO_EXTENSION(keldo::test::Virtual_controller_extension)
