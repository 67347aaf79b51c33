// Helpers for QML code that reads and writes container messages through
// the message wrappers: constant tables of the schemas' enumerations,
// generators over repeated fields, a path reader, an object writer, sensor
// values, PTZ commands and a proxy that reads a message as a plain object.
.pragma library

var UnitType = Object.freeze({
    UNKNOWN_UNITTYPE: 0, Unknown: 1, Degree: 2, Radian: 3, Celcius: 4, Normalized: 5,
    Degree_sec: 22, Radian_sec: 23, g: 24, G: 25, Percentage: 26, V: 27, W: 28, A: 29, b: 30,
    Quaternion: 31, mm: 32, m: 33, km: 34, m_sec: 39, kmph: 40, bpm: 41, px: 42, uSec: 50,
    kg: 51, mBar: 52, rpm: 53, MHz: 54, GB: 55
})

var coordinate = Object.freeze({
    Type: Object.freeze({ UNKNOWN_COORDINATETYPE: 1, Geographic: 100, Time: 101 })
})

function isSet(value) {
    return value !== undefined && value !== null
}

// The elements of a repeated field in order, empty ones skipped.
function* iterator(message, fieldName) {
    if (!isSet(message))
        return
    var n = message.count(fieldName)
    for (var i = 0; i < n; ++i) {
        var element = message.get(fieldName, i)
        if (isSet(element))
            yield element
    }
}

function* filter(sequence, predicate) {
    for (var element of sequence)
        if (predicate(element))
            yield element
}

function* map(sequence, f) {
    for (var element of sequence)
        yield f(element)
}

// Follows the keys through nested fields; stops at the first step that
// yields nothing.
function get(message) {
    var current = message
    for (var i = 1; i < arguments.length; ++i) {
        if (!isSet(current))
            return current
        current = current.get(arguments[i])
    }
    return current
}

// Writes a plain object into a message, key by key.
function assign(message, object) {
    for (var key in object) {
        var value = object[key]
        if (Array.isArray(value)) {
            for (var i = 0; i < value.length; ++i) {
                var element = value[i]
                if (element !== null && typeof element === "object")
                    assign(message.add(key), element)
                else
                    message.add(key, element)
            }
            message.set(key, value)
        } else if (value !== null && typeof value === "object") {
            assign(message.get(key), value)
        } else {
            message.set(key, value)
        }
    }
    return message
}

var sensor = Object.freeze({
    DataType: Object.freeze({
        UNKNOWN_DATATYPE: 0, STRING: 1, INTEGER: 2, DOUBLE: 3, FLOAT: 4, LONG: 5,
        UNSIGNED_INTEGER: 6, UNSIGNED_LONG: 7
    }),
    // The sensor's value at the index (0 when not given) by its data type.
    getValue: function (message, index) {
        var fields = [null, "StrValue", "IntValue", "DoubleValue", "FloatValue", "LongValue",
                      "UnsignedIntValue", "UnsignedLongValue"]
        var field = fields[message.get("Data")]
        if (!field)
            return null
        var value = message.get(field, index === undefined ? 0 : index)
        return isSet(value) ? value : null
    }
})

var ptzExtension = "keldo.pb.container.v1.commands.PTZ.ptzCommand"

function unitsAre(message, unit) {
    var value = get(message, "Units", "UnitValue")
    return isSet(value) && value === unit
}

var commands = Object.freeze({
    Type: Object.freeze({ UNKNOWN_COMMANDTYPE: 1, PTZ: 100, SERIAL: 101 }),
    PTZ: Object.freeze({
        OrientationType: Object.freeze({
            UNKNOWN_Orientation: 1, LEFT: 2, RIGHT: 3, UP: 4, DOWN: 5, ROLL: 6, PITCH: 7, YAW: 8,
            SENSITIVITY_X: 9, SENSITIVITY_Y: 10, INVERTED_X: 11, INVERTED_Y: 12, FLIP_Y: 13
        }),
        ActionType: Object.freeze({
            UNKNOWN_ACTIONTYPE: 1, FOCUS_FAR: 2, FOCUS_NEAR: 3, ZOOM_WIDE: 4, ZOOM_TELE: 5,
            IRIS_OPEN: 6, IRIS_CLOSE: 7, FOCUS_SENSITIVITY: 8, ZOOM_SENSITIVITY: 9,
            IRIS_SENSITIVITY: 10, FOCUS: 11, FOCUS_AUTO: 12, FOCUS_STEP: 13, ZOOM: 14
        }),
        OffsetType: Object.freeze({ UNKNOWN_OFFSETTYPE: 1, RELATIVE_OFFSET: 2, ABSOLUTE_OFFSET: 3 }),
        addCommand: function (message) {
            message.create()
            message.set("SourceId", "Keldo PTZ Controller")
            var command = message.add("Commands")
            command.set("MyType", 100)
            return command.get(ptzExtension)
        },
        getPtzCommand: function (message) {
            return message.get("MyType") === 100 ? message.get(ptzExtension) : null
        },
        addOrientation: function (command, direction, magnitude, units, offset) {
            var orientation = command.add("Orientation")
            orientation.set("MyOrientation", direction)
            orientation.set("Quantity", magnitude)
            orientation.set("Offset", isSet(offset) ? offset : 2)
            orientation.get("Units").set("UnitValue", isSet(units) ? units : UnitType.Normalized)
            return orientation
        },
        addLensAction: function (command, action) {
            var lens = command.add("Lens")
            lens.set("Action", action)
            lens.set("Offset", 2)
            lens.get("Units").set("UnitValue", UnitType.Normalized)
            return lens
        },
        isNormalized: function (message) { return unitsAre(message, UnitType.Normalized) },
        isRadian: function (message) { return unitsAre(message, UnitType.Radian) },
        isDegree: function (message) { return unitsAre(message, UnitType.Degree) }
    })
})

function wrapIfMessage(value) {
    return value !== null && typeof value === "object" && typeof value.count === "function"
            ? createProxy(value) : value
}

// Reads a wrapper as a plain object: repeated fields as arrays, set fields
// as values (messages wrapped again), anything else from the wrapper.
function createProxy(wrapper) {
    return new Proxy(wrapper, {
        get: function (target, name) {
            if (typeof name !== "string")
                return target[name]
            if (typeof target.isRepeated === "function" && target.isRepeated(name)) {
                // A plain array of the elements (the engine does not ask a
                // proxy for "length"), messages wrapped again.
                var elements = []
                for (var i = 0; i < target.count(name); ++i)
                    elements.push(wrapIfMessage(target.get(name, i)))
                return elements
            }
            var value = target[name]
            if (value !== undefined)
                return value
            value = target.get(name)
            return isSet(value) ? wrapIfMessage(value) : undefined
        }
    })
}
