// The Aravis library of this process: every object over Aravis holds it, and
// the library is shut down once, when the last holder goes.
#pragma once

#include <memory>

namespace keldo::ext::aravis
{

class Aravis_library
{
  public:
    // The holder shared by everything that uses Aravis now; a new one (and so
    // a fresh library state) once the previous holders have all gone.
    static std::shared_ptr<Aravis_library> acquire();

    // Shuts the library down (arv_shutdown).
    ~Aravis_library();

    Aravis_library(const Aravis_library&) = delete;
    Aravis_library& operator=(const Aravis_library&) = delete;

  private:
    Aravis_library() = default;
};

} // namespace keldo::ext::aravis
