// The handle on the Aravis library through which devices are listed: the
// GenICam device ids that Aravis saw at the last update.
#pragma once

#include "keldo/ext/aravis/aravis_library.h"

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace keldo::ext::aravis
{

class Aravis_context
{
  public:
    Aravis_context();
    ~Aravis_context();

    Aravis_context(const Aravis_context&) = delete;
    Aravis_context& operator=(const Aravis_context&) = delete;

    // Asks Aravis for its devices again and keeps their ids in its order.
    void update_device_list();
    std::vector<std::string> device_ids() const;

    // Test hook: switches Aravis's in-library fake interface on, so that one
    // process sees a second device beside a real network camera.
    static void enable_fake_interface();

  private:
    // The library goes after the list, and only when nothing else holds it.
    std::shared_ptr<Aravis_library> library_;
    mutable std::shared_mutex mutex_;
    std::vector<std::string> device_ids_;
};

} // namespace keldo::ext::aravis
