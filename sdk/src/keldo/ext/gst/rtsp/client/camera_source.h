// Camera_source: the RTSP library's source of one camera (an rtspsrc), made
// here for every reader of a camera in the system. The library reads the
// camera's messages through a relay that bounds them (answer_relay.h) for the
// addresses it reaches over plain TCP; TLS and HTTP tunnels go direct. A
// camera beyond a bound is told in one throttled Warning, and the pause
// before the next connection grows while it goes on.
#pragma once

#include "keldo/ext/gst/rtsp/client/answer_relay.h"
#include "keldo/http/paced_reconnect.h"
#include "keldo/log/counting_throttle.h"

#include <boost/config.hpp>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace keldo::ext::gst::rtsp::client
{

// The pause between a failure of a camera's source and its next connection
// attempt: a refusing server sees at most one attempt in this time. After a
// camera's message beyond a bound the pause doubles with each such failure
// in a row, up to 8 s.
inline constexpr std::chrono::milliseconds reconnect_interval{1000};

class BOOST_SYMBOL_VISIBLE Camera_source
{
  public:
    // location: the camera's address; reader: what the lines begin with
    // ("Rtsp Client cam1").
    Camera_source(std::string location, std::string reader);
    // Closes the relay's connections.
    ~Camera_source();
    Camera_source(const Camera_source&) = delete;
    Camera_source& operator=(const Camera_source&) = delete;

    // A new rtspsrc of that name (a floating reference) for the location,
    // its latency in milliseconds; null, with a Warning, when the library
    // has none. The relay is made at the first call (tried again at the
    // next when it could not be made).
    GstElement* make_element(const char* name, unsigned latency);

    // After a failure of the source, on the thread that restarts it: the
    // pause before it connects again, the reconnect interval or, after a
    // camera's message beyond a bound, the growing pause. Media that came
    // from the source since the last failure start the series again.
    std::chrono::milliseconds failed();
    // Whether a camera's message beyond a bound closed the connection since
    // the last failure: the library may tell that close as a mere warning.
    bool overran() const { return overran_; }

    const std::string& location() const { return location_; }

  private:
    Answer_relay* relay();
    void on_overrun(Answer_reader::Result result);
    void tell_overruns(const log::Counting_throttle::Report& report);

    const std::string location_;
    const std::string reader_;
    // Set by the streaming threads of the source's pads (each source has
    // its own hold of it, so that a pad outliving this object is harmless)
    // and by the relay's thread; taken at the next failure.
    const std::shared_ptr<std::atomic<bool>> delivered_;
    std::atomic<bool> overran_{false};
    // The thread that restarts the source only.
    http::Reconnect_pacer pacer_;
    // The last overrun's text, written and read on the relay's thread.
    std::string overrun_text_;
    log::Counting_throttle overruns_;
    // Made after, and so ended before, what its thread reports to.
    std::unique_ptr<Answer_relay> relay_;
};

} // namespace keldo::ext::gst::rtsp::client
