// The GStreamer view of a presentation source: a GstGLVideoItem that the
// video controller ("keldo.video") feeds through a decoder branch of its own.
// Loading fails where the GStreamer Qt plugin is absent; pages then fall back
// to VideoItem.
import QtQuick 2.12
import org.freedesktop.gstreamer.GLVideoItem 1.0

GstGLVideoItem {
    id: video
    // The source address; an inspector window that loads this file gives its own.
    property string query: typeof inspector !== "undefined" ? inspector.source : ""
    property bool registered: false

    function register() {
        if (registered || !keldo.video || query === "")
            return
        keldo.video.register_item(video, query, true)
        registered = true
    }
    function unregister() {
        if (!registered)
            return
        keldo.video.unregister_item(video)
        registered = false
    }

    onQueryChanged: {
        unregister()
        register()
    }
    Component.onCompleted: register()
    Component.onDestruction: unregister()
}
