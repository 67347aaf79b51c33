// The two elements of the interpipe stand-in and their debug category.
#pragma once

#include <gst/gst.h>

GST_DEBUG_CATEGORY_EXTERN(keldo_interpipe_debug);

G_BEGIN_DECLS
GType interpipe_sink_get_type(void);
GType interpipe_src_get_type(void);
G_END_DECLS
