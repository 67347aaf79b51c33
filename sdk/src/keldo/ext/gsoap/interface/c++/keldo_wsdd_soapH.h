// The bindings as gSOAP's WS-Discovery plugin sees them. The process has one
// WS-Addressing plugin, built for the 2005/08 header fields, so the plugin
// takes the 2005/08 branches; its bodies, though, are those of WS-Discovery
// 2005/04, whose endpoint references are the 2004/08 ones.
#pragma once

#include "soapH.h"

#define wsa5__EndpointReference wsa__EndpointReference
