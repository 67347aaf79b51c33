#include "keldo/gui/scv/sensor_pane_placeholder.h"

#include "moc_sensor_pane_placeholder.cpp"
