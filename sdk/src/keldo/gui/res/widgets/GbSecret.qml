import QtQuick 2.15

// A secret's text field: password echo.
GbTextField {
    objectName: "GbSecret"
    secret: true
}
