// What every view of a text from a service, a peer or a file must do: show
// it as it stands. The QML tests import this file by its path.
.pragma library

// Texts that a rich-text view would read as markup: a tag, a local file's
// image, and an entity that Qt takes for a sign of markup on its own.
var texts = ["<b>bold</b> <img src=\"file:///etc/hostname\"> &lt;", "&lt;i&gt; <i>x</i>"]

// An item's children and resources, a pop-up's content, a menu item's sub-menu.
function children(item) {
    var list = []
    var lists = [item.data, item.contentData, item.data === undefined ? item.children : undefined]
    for (var l = 0; l < lists.length; ++l)
        if (lists[l] !== undefined && lists[l] !== null)
            for (var i = 0; i < lists[l].length; ++i)
                list.push(lists[l][i])
    var single = [item.contentItem, item.subMenu]
    for (var s = 0; s < single.length; ++s)
        if (single[s])
            list.push(single[s])
    return list
}

// The objects under root (its children, data, content items and pop-ups)
// whose text is the given text.
function showing(root, text) {
    var found = []
    var seen = []
    var stack = [root]
    while (stack.length > 0) {
        var item = stack.pop()
        if (!item || seen.indexOf(item) >= 0)
            continue
        seen.push(item)
        if (item.text === text)
            found.push(item)
        stack = stack.concat(children(item))
    }
    return found
}

// Empty when the item shows its text verbatim (plain text; text fields have
// no other format), else what it would do instead.
function problem(item) {
    if (item.textFormat === undefined || item.textFormat === 0)
        return ""
    return String(item) + " reads its text as format " + item.textFormat
}

// The problems of every object under root that shows the text, or a note
// that none shows it.
function problems(root, text) {
    var items = showing(root, text)
    if (items.length === 0)
        return ["nothing shows " + text]
    var list = []
    for (var i = 0; i < items.length; ++i) {
        var p = problem(items[i])
        if (p !== "")
            list.push(p)
    }
    return list
}
