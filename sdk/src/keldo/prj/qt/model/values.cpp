// The meta-objects of the value types and enum namespaces come with this file.
#include "keldo/prj/qt/model/values.h"
