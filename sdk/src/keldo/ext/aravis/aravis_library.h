// The Aravis library of this process: every object over Aravis holds it, and
// the library is shut down once, when the last holder goes.
#pragma once

#include <memory>
#include <mutex>
#include <string>

typedef struct _ArvCamera ArvCamera;
typedef struct _ArvDevice ArvDevice;
typedef struct _GError GError;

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

// Aravis keeps one device list for the whole process: arv_update_device_list
// frees the texts that arv_get_device_id and its kin handed out before. Every
// update of the list and every read of it after the update happen under this
// lock, whichever camera layer of this process does them.
std::mutex& device_list_mutex();

// arv_camera_new and arv_open_device under that lock: Aravis looks the id up
// in the device list and, when it is not there, discovers its interfaces
// anew, which replaces the list another thread may be reading.
ArvCamera* open_camera(const std::string& device_id, GError** error);
ArvDevice* open_device(const std::string& device_id, GError** error);

} // namespace keldo::ext::aravis
