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

// WS-Discovery 2005/04 over WS-Addressing 2004/08 (our own wsa.h beside
// wsa5.h): the "wsdd" service and proxy of the discovery target and client.
#import "wsdd10.h"
