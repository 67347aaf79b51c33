// The GStreamer Qt video plugin ("qmlglsink", "qmlglsrc" and the QML item
// "GstGLVideoItem"). Debian ships it only as a loadable module, so instead of
// a static registration the first call loads the installed plugin that
// provides "qmlglsink" and makes and drops one such element, which registers
// the QML type. Call after GStreamer is initialised and before the QML
// engine loads.
#pragma once

namespace keldo::gui::app
{

// Once per process, whichever thread comes first; later callers wait for the
// first call. An exception leaves the guard unset, so a later call tries again.
void register_gst_qt_plugin();

} // namespace keldo::gui::app
