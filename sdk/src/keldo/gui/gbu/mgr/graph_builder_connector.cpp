// The connector is a header of templates; this unit gives its QObject parts one home.
#include "keldo/gui/gbu/mgr/graph_builder_connector.h"
