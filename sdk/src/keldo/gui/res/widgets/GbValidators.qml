import QtQuick 2.15

// The validator of a number editor by value type: int from "min" (when
// given) or the validator's default bottom to "max" or its default top;
// unsigned with bottom 0; double likewise; none for other types.
QtObject {
    id: validators

    property int valueType: 4
    property bool hasMin: false
    property bool hasMax: false
    property var min
    property var max

    readonly property IntValidator intValidator: IntValidator {
        bottom: validators.hasMin ? validators.min : (validators.valueType === 2 ? 0 : -2147483647 - 1)
        top: validators.hasMax ? validators.max : 2147483647
    }
    readonly property DoubleValidator doubleValidator: DoubleValidator {
        bottom: validators.hasMin ? validators.min : -Infinity
        top: validators.hasMax ? validators.max : Infinity
        notation: DoubleValidator.StandardNotation
        locale: "C"
    }
    readonly property var validator: valueType === 1 || valueType === 2 ? intValidator
                                     : valueType === 3 ? doubleValidator : null
}
