// WS-Addressing 2004/08, the addressing of WS-Discovery 2005/04, beside the
// 2005/08 addressing of the ONVIF services. gSOAP's own wsa.h cannot join
// wsa5.h in one run (both declare the SOAP-ENV:Fault operation), so this file
// of ours stands where wsdd10.h imports "wsa.h": the endpoint reference types
// of the WS-Discovery bodies and the 2004/08 header fields, which the
// WS-Discovery service copies into the 2005/08 fields that the one
// WS-Addressing plugin of the process reads.
#define SOAP_NAMESPACE_OF_wsa "http://schemas.xmlsoap.org/ws/2004/08/addressing"
//gsoap wsa schema import: http://schemas.xmlsoap.org/ws/2004/08/addressing
//gsoap wsa schema elementForm: qualified
//gsoap wsa schema attributeForm: unqualified
struct wsa__ReferencePropertiesType { int __size; _XML *__any; };
struct wsa__ReferenceParametersType { int __size; _XML *__any; };
struct wsa__ServiceNameType { _QName __item; @char* PortName 0; @_XML __anyAttribute; };
struct wsa__Relationship { char* __item; @_QName RelationshipType 0; @_XML __anyAttribute; };
struct wsa__EndpointReferenceType
{
    char* Address 1;
    struct wsa__ReferencePropertiesType* ReferenceProperties 0;
    struct wsa__ReferenceParametersType* ReferenceParameters 0;
    _QName* PortType 0;
    struct wsa__ServiceNameType* ServiceName 0;
    int __size;
    _XML *__any;
   @_XML __anyAttribute;
};
typedef struct wsa__EndpointReferenceType _wsa__EndpointReference;
typedef char* _wsa__MessageID;
typedef struct wsa__Relationship _wsa__RelatesTo;
typedef char* _wsa__To;
typedef char* _wsa__Action;
typedef struct wsa__EndpointReferenceType _wsa__ReplyTo;
mutable struct SOAP_ENV__Header
{
    _wsa__MessageID wsa__MessageID 0;
    _wsa__RelatesTo *wsa__RelatesTo 0;
    _wsa__To wsa__To 0;
    _wsa__Action wsa__Action 0;
    _wsa__ReplyTo *wsa__ReplyTo 0;
};
