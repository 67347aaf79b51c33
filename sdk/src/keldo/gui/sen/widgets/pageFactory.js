// Creates the page of one sensor from its visualisation (a page file under
// "/sen/widgets") below the parent.
function createPage(parent, name, units, visualisation) {
    var component = Qt.createComponent("qrc:" + visualisation);
    if (component.status !== Component.Ready) {
        console.warn("Sensor page '" + visualisation + "': " + component.errorString());
        return null;
    }
    var page = component.createObject(parent);
    if (page === null)
        return null;
    page.name = name;
    page.units = units;
    return page;
}
