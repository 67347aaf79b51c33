// soapcpp2 interface of every gSOAP binding in the process: one run over this
// file generates one namespace table and one set of serializers, which the
// gSOAP runtime (a shared library) needs exactly once. Further bindings (for
// example WS-Discovery) join by an #import here.

#import "wsa5.h"
#import "wsse.h"
#import "custom/chrono_duration.h"

#import "onvif_schema.h"
#import "onvif_device.h"
#import "onvif_media.h"
#import "onvif_ptz.h"
#import "onvif_deviceio.h"
#import "onvif_events.h"
