.pragma library

// Icon and colour of each severity (by its storage text); Debug has neither.
var styles = {
    "Info": { icon: "qrc:/img/keldo_app_mwb_gui/information_notification_icon_small.svg", colour: "#1cb8e8" },
    "Warning": { icon: "qrc:/img/keldo_app_mwb_gui/warning_notification_icon_small.svg", colour: "#fbae17" },
    "Error": { icon: "qrc:/img/keldo_app_mwb_gui/error_notification_icon_small.svg", colour: "#f15a24" },
    "Fatal": { icon: "qrc:/img/keldo_app_mwb_gui/fatal_error_notification_icon_small.svg", colour: "#c1272d" },
    "Debug": { icon: "", colour: "" }
}

function style(severity) {
    return styles[severity] !== undefined ? styles[severity] : styles["Debug"]
}
