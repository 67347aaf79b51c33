import QtQuick 2.15

// A header row and a content row, nothing else.
Column {
    default property alias content: contentRow.data
    property alias header: headerRow.data

    Row { id: headerRow }
    Row { id: contentRow; width: parent.width }
}
