// Texts shared by the component catalog views.
.pragma library

// The tool tip of a component: its description up to the first line break
// (or its first 500 characters), then the hint that a click shows more.
function toolTip(description) {
    var text = description ? String(description) : ""
    var lineBreak = text.indexOf("\n")
    var cut = lineBreak >= 0 && lineBreak <= 500 ? lineBreak : Math.min(text.length, 500)
    return text.substring(0, cut) + "\nClick for more."
}
