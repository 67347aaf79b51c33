// A GenICam device opened for control: its features as flat records with
// their current values, written and executed from text ("--auto--" leaves a
// feature alone, "execute" runs a command), and its GenICam document.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/aravis/aravis_library.h"
#include "keldo/ext/aravis/genicam_feature.h"

#include <boost/signals2/signal.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _ArvCamera ArvCamera;
typedef struct _ArvDevice ArvDevice;

namespace keldo::ext::aravis
{

// The value text that leaves a feature as the camera has it.
inline const std::string auto_value = "--auto--";
// The value text that runs a command.
inline const std::string execute_value = "execute";

class Aravis_device
{
  public:
    using Error_signal = boost::signals2::signal<void(std::string&), keldo::detail::Catching_combiner<void>>;

    // Opens the device; one that Aravis cannot open leaves the object
    // without device, document and features.
    explicit Aravis_device(const std::string& device_id);
    // The device of an open camera, with a reference of its own.
    explicit Aravis_device(ArvCamera* camera);
    ~Aravis_device();

    Aravis_device(const Aravis_device&) = delete;
    Aravis_device& operator=(const Aravis_device&) = delete;

    // Walks the document and reads every value, once: a second call keeps the list.
    void load_features();
    const std::vector<Genicam_feature>& features() const { return features_; }
    ArvGc* genicam() const { return genicam_; }
    ArvDevice* device() const { return device_; }

    // Writes the text to the first feature of that name, raises the error
    // signal once per error, reads the value back and returns its text;
    // nothing when no feature has the name.
    std::optional<std::string> set_feature_value(const std::string& name, const std::string& value);
    // The document as Aravis holds it; empty without a device.
    std::optional<std::string> genicam_xml() const;

    Error_signal& error_signal() { return error_signal_; }

  private:
    void take_device(ArvDevice* device);

    Error_signal error_signal_;
    std::shared_ptr<Aravis_library> library_;
    ArvGc* genicam_ = nullptr;
    ArvDevice* device_ = nullptr;
    std::string device_id_;
    std::vector<Genicam_feature> features_;
};

// Writes one value text to one record; the error texts it met, in order.
// Errors from Aravis are also written to standard output.
std::vector<std::string> write_feature_value(Genicam_feature& feature, const std::string& value);

} // namespace keldo::ext::aravis
