// The folder dialog of "Save screenshots": one PNG per video item of the
// scene viewer's repeater, named after the stream the item shows.
import QtQuick 2.15
import QtQuick.Dialogs 1.2
import "sanitize-filename.js" as Sanitize

FileDialog {
    id: dialog
    title: "Please choose a folder"
    folder: shortcuts.home
    selectFolder: true
    visible: true

    // The scene viewer's repeater; a test may give its own.
    property var repeater: typeof videoItemRepeater !== "undefined" ? videoItemRepeater : null

    function parameter(pairs, key) {
        for (var i = 0; i < pairs.length; ++i)
            if (pairs[i][0] === key)
                return pairs[i][1]
        return undefined
    }

    // The file name (without ".png") of an item that shows the query.
    function fileName(query) {
        var text = String(query)
        var mark = text.indexOf("?")
        var params = mark >= 0 ? text.substring(mark + 1) : text
        var pairs = params.split("&").map(function (p) {
            var eq = p.indexOf("=")
            return eq >= 0 ? [p.substring(0, eq), p.substring(eq + 1)] : [p, ""]
        })
        var grabber = parameter(pairs, "grabber")
        var streams = parameter(pairs, "streams")
        var name = grabber !== undefined ? Sanitize.sanitize(grabber, "") : ""
        if (streams !== undefined)
            name += "-" + Sanitize.sanitize(streams, "")
        if (name === "") {
            var named = parameter(pairs, "name")
            name = named !== undefined ? Sanitize.sanitize(named, "") : Sanitize.sanitize(text, "")
        }
        return name
    }

    function saveItem(videoItem, folderUrl) {
        videoItem.grabToImage(function (result) {
            var path = videoItem.get_local_representation_of_path(folderUrl) + "/"
                    + fileName(videoItem.get_query()) + ".png"
            console.log("path3:" + path)
            result.saveToFile(path)
        })
    }

    function saveAll(folderUrl) {
        if (!repeater)
            return
        for (var i = 0; i < repeater.count; ++i) {
            var item = repeater.itemAt(i)
            if (item && item.videoItem)
                saveItem(item.videoItem, folderUrl)
        }
    }

    onAccepted: saveAll(dialog.fileUrl)
}
