// Property values as the GUI's texts: one value as a QString, a list of
// values as a QStringList, and a QStringList back to values of one type.
#pragma once

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace keldo::gui::cmp
{

// Doubles in 'g' form with 6 digits, file sizes with their unit ("1.5KB").
// A Key_value or Sensor_configuration holding "," throws Bad_property_value.
QString value_to_text(const keldo::cmp::Property_value& value);

QStringList values_to_text_list(const std::vector<keldo::cmp::Property_value>& values);

// One value of the type per text; a text that is no number reads as 0, a
// negative unsigned throws keldo::Bad_cast_to, a compound text that does not
// read throws the component model's exception. A type outside 0..10 gives
// no values.
std::vector<keldo::cmp::Property_value> text_list_to_values(std::int32_t value_type,
                                                            const QStringList& texts);

// A property whose value is never shown: the secret attribute, whatever the
// value type, or a Secret value. Its editors echo as passwords and its
// summaries and error texts read "<hidden>".
bool is_secret_property(const keldo::cmp::Property& property);

} // namespace keldo::gui::cmp
