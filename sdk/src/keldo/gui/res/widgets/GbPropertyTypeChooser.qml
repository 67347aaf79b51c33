import QtQuick 2.15

// The editor of one row of a properties model, in a PropertyDecorator:
// a collection (propertyType 1) gets GbCollection, a single value goes to
// GbHasPropertyValueListChooser. `editor` is the editor finally chosen.
PropertyDecorator {
    id: chooser
    objectName: "GbPropertyTypeChooser"

    property var errorSource: null
    readonly property Item editor: loader.editor

    width: ListView.view ? ListView.view.width : (parent ? parent.width : 300)
    elementModel: model
    showHeader: !(editor && editor.objectName === "GbSwitch")

    Loader {
        id: loader
        width: parent.width
        readonly property Item editor: item ? (item.editor !== undefined ? item.editor : item) : null
        sourceComponent: chooser.elementModel.propertyType === 1 ? collection : single
        Component {
            id: collection
            GbCollection { errorSource: chooser.errorSource }
        }
        Component {
            id: single
            GbHasPropertyValueListChooser { errorSource: chooser.errorSource }
        }
    }
}
