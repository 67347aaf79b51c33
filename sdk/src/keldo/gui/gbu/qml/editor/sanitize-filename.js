// Makes a text usable as a file name: characters that paths or shells treat
// specially and control characters go, names made only of dots and the
// reserved device names become empty.
.pragma library

var illegal = /[\/\?<>\\:\*\|"]/g
var control = /[\x00-\x1f\x80-\x9f]/g
var reserved = /^\.+$/
var windowsReserved = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$/i

function sanitize(input, replacement) {
    var r = replacement === undefined ? "" : replacement
    return String(input).replace(illegal, r).replace(control, r).replace(reserved, r).replace(windowsReserved, r)
}
