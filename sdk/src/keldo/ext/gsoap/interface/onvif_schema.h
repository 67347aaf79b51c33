// soapcpp2 interface: the ONVIF schema types (prefix tt) that the ONVIF
// services and clients use, in schema order under the schema's names. Only
// what the program reads or writes is declared; gSOAP skips undeclared
// elements of received messages.
//
// Nested elements that the schema requires but whose absence the value types
// report themselves (Required_element_missing) are declared optional here, so
// that the parser hands them over as null pointers instead of failing first.

//gsoap tt schema namespace: http://www.onvif.org/ver10/schema
//gsoap tt schema elementForm: qualified
//gsoap tt schema attributeForm: unqualified

// ONVIF fault subcodes and event topics appear only as qualified names in
// texts; one type each puts their prefixes into the namespace table.
//gsoap ter schema namespace: http://www.onvif.org/ver10/error
//gsoap tns1 schema namespace: http://www.onvif.org/ver10/topics
typedef std::string ter__Code;
typedef std::string tns1__Topic;

#import "stlvector.h"

// Enumerations, values in schema order (the program's values are the same).
enum tt__VideoEncoding { tt__VideoEncoding__JPEG, tt__VideoEncoding__MPEG4, tt__VideoEncoding__H264 };
enum tt__Mpeg4Profile { tt__Mpeg4Profile__SP, tt__Mpeg4Profile__ASP };
enum tt__H264Profile { tt__H264Profile__Baseline, tt__H264Profile__Main, tt__H264Profile__Extended, tt__H264Profile__High };
enum tt__IPType { tt__IPType__IPv4, tt__IPType__IPv6 };
enum tt__StreamType { tt__StreamType__RTP_Unicast, tt__StreamType__RTP_Multicast };
enum tt__TransportProtocol { tt__TransportProtocol__UDP, tt__TransportProtocol__TCP, tt__TransportProtocol__RTSP, tt__TransportProtocol__HTTP };
enum tt__ScopeDefinition { tt__ScopeDefinition__Fixed, tt__ScopeDefinition__Configurable };
enum tt__Duplex { tt__Duplex__Full, tt__Duplex__Half };
enum tt__RelayMode { tt__RelayMode__Monostable, tt__RelayMode__Bistable };
enum tt__RelayIdleState { tt__RelayIdleState__closed, tt__RelayIdleState__open };
enum tt__RelayLogicalState { tt__RelayLogicalState__active, tt__RelayLogicalState__inactive };
enum tt__DigitalIdleState { tt__DigitalIdleState__closed, tt__DigitalIdleState__open };
enum tt__CapabilityCategory { tt__CapabilityCategory__All, tt__CapabilityCategory__Analytics, tt__CapabilityCategory__Device, tt__CapabilityCategory__Events, tt__CapabilityCategory__Imaging, tt__CapabilityCategory__Media, tt__CapabilityCategory__PTZ };
enum tt__PropertyOperation { tt__PropertyOperation__Initialized, tt__PropertyOperation__Deleted, tt__PropertyOperation__Changed };
enum tt__SetDateTimeType { tt__SetDateTimeType__Manual, tt__SetDateTimeType__NTP };

// Entity bases.
class tt__DeviceEntity
{
    @std::string token 1;
};

class tt__ConfigurationEntity
{
    std::string Name 1;
    int UseCount 1;
    @std::string token 1;
};

// Ranges.
class tt__IntRange
{
    int Min 1;
    int Max 1;
};

class tt__FloatRange
{
    float Min 1;
    float Max 1;
};

class tt__DurationRange
{
    xsd__duration Min 1;
    xsd__duration Max 1;
};

// Media.
class tt__VideoResolution
{
    int Width 1;
    int Height 1;
};

class tt__IntRectangle
{
    @int x 1;
    @int y 1;
    @int width 1;
    @int height 1;
};

class tt__VideoSource : public tt__DeviceEntity
{
    float Framerate 1;
    tt__VideoResolution *Resolution 1;
};

class tt__VideoSourceConfiguration : public tt__ConfigurationEntity
{
    std::string SourceToken 1;
    tt__IntRectangle *Bounds 0;
    @std::string *ViewMode 0;
};

class tt__AudioSourceConfiguration : public tt__ConfigurationEntity
{
    std::string SourceToken 1;
};

class tt__AudioOutputConfiguration : public tt__ConfigurationEntity
{
    std::string OutputToken 1;
    std::string *SendPrimacy 0;
    int OutputLevel 1;
};

class tt__VideoRateControl
{
    int FrameRateLimit 1;
    int EncodingInterval 1;
    int BitrateLimit 1;
};

class tt__Mpeg4Configuration
{
    int GovLength 1;
    enum tt__Mpeg4Profile Mpeg4Profile 1;
};

class tt__H264Configuration
{
    int GovLength 1;
    enum tt__H264Profile H264Profile 1;
};

class tt__IPAddress
{
    enum tt__IPType Type 1;
    std::string *IPv4Address 0;
    std::string *IPv6Address 0;
};

class tt__MulticastConfiguration
{
    tt__IPAddress *Address 0;
    int Port 1;
    int TTL 1;
    bool AutoStart 1;
};

class tt__VideoEncoderConfiguration : public tt__ConfigurationEntity
{
    enum tt__VideoEncoding Encoding 1;
    tt__VideoResolution *Resolution 0;
    float Quality 1;
    tt__VideoRateControl *RateControl 0;
    tt__Mpeg4Configuration *MPEG4 0;
    tt__H264Configuration *H264 0;
    tt__MulticastConfiguration *Multicast 0;
    xsd__duration SessionTimeout 1;
};

class tt__MetadataConfiguration : public tt__ConfigurationEntity
{
    bool *Analytics 0;
    tt__MulticastConfiguration *Multicast 0;
    xsd__duration SessionTimeout 1;
    @std::string *CompressionType 0;
    @bool *GeoLocation 0;
};

class tt__JpegOptions
{
    std::vector<tt__VideoResolution *> ResolutionsAvailable 0;
    tt__IntRange *FrameRateRange 0;
    tt__IntRange *EncodingIntervalRange 0;
};

class tt__Mpeg4Options
{
    std::vector<tt__VideoResolution *> ResolutionsAvailable 0;
    tt__IntRange *GovLengthRange 0;
    tt__IntRange *FrameRateRange 0;
    tt__IntRange *EncodingIntervalRange 0;
    std::vector<enum tt__Mpeg4Profile> Mpeg4ProfilesSupported 0;
};

class tt__H264Options
{
    std::vector<tt__VideoResolution *> ResolutionsAvailable 0;
    tt__IntRange *GovLengthRange 0;
    tt__IntRange *FrameRateRange 0;
    tt__IntRange *EncodingIntervalRange 0;
    std::vector<enum tt__H264Profile> H264ProfilesSupported 0;
};

class tt__JpegOptions2 : public tt__JpegOptions
{
    tt__IntRange *BitrateRange 0;
};

class tt__Mpeg4Options2 : public tt__Mpeg4Options
{
    tt__IntRange *BitrateRange 0;
};

class tt__H264Options2 : public tt__H264Options
{
    tt__IntRange *BitrateRange 0;
};

class tt__VideoEncoderOptionsExtension
{
    tt__JpegOptions2 *JPEG 0;
    tt__Mpeg4Options2 *MPEG4 0;
    tt__H264Options2 *H264 0;
};

class tt__VideoEncoderConfigurationOptions
{
    tt__IntRange *QualityRange 0;
    tt__JpegOptions *JPEG 0;
    tt__Mpeg4Options *MPEG4 0;
    tt__H264Options *H264 0;
    tt__VideoEncoderOptionsExtension *Extension 0;
};

class tt__MediaUri
{
    std::string Uri 1;
    bool InvalidAfterConnect 1;
    bool InvalidAfterReboot 1;
    xsd__duration Timeout 1;
};

class tt__Transport
{
    enum tt__TransportProtocol Protocol 1;
    tt__Transport *Tunnel 0;
};

class tt__StreamSetup
{
    enum tt__StreamType Stream 1;
    tt__Transport *Transport 1;
};

// PTZ.
class tt__Vector1D
{
    @float x 1;
    @std::string *space 0;
};

class tt__Vector2D
{
    @float x 1;
    @float y 1;
    @std::string *space 0;
};

class tt__PTZSpeed
{
    tt__Vector2D *PanTilt 0;
    tt__Vector1D *Zoom 0;
};

class tt__Space1DDescription
{
    std::string URI 1;
    tt__FloatRange *XRange 0;
};

class tt__Space2DDescription
{
    std::string URI 1;
    tt__FloatRange *XRange 0;
    tt__FloatRange *YRange 0;
};

class tt__PanTiltLimits
{
    tt__Space2DDescription *Range 0;
};

class tt__ZoomLimits
{
    tt__Space1DDescription *Range 0;
};

class tt__PTZSpaces
{
    std::vector<tt__Space2DDescription *> AbsolutePanTiltPositionSpace 0;
    std::vector<tt__Space1DDescription *> AbsoluteZoomPositionSpace 0;
    std::vector<tt__Space2DDescription *> RelativePanTiltTranslationSpace 0;
    std::vector<tt__Space1DDescription *> RelativeZoomTranslationSpace 0;
    std::vector<tt__Space2DDescription *> ContinuousPanTiltVelocitySpace 0;
    std::vector<tt__Space1DDescription *> ContinuousZoomVelocitySpace 0;
    std::vector<tt__Space1DDescription *> PanTiltSpeedSpace 0;
    std::vector<tt__Space1DDescription *> ZoomSpeedSpace 0;
};

class tt__PTZNode : public tt__DeviceEntity
{
    std::string *Name 0;
    tt__PTZSpaces *SupportedPTZSpaces 1;
    int MaximumNumberOfPresets 1;
    bool HomeSupported 1;
    std::vector<std::string> AuxiliaryCommands 0;
    @bool *FixedHomePosition 0;
    @bool *GeoMove 0;
};

class tt__PTZConfiguration : public tt__ConfigurationEntity
{
    std::string NodeToken 1;
    std::string *DefaultAbsolutePantTiltPositionSpace 0;
    std::string *DefaultAbsoluteZoomPositionSpace 0;
    std::string *DefaultRelativePanTiltTranslationSpace 0;
    std::string *DefaultRelativeZoomTranslationSpace 0;
    std::string *DefaultContinuousPanTiltVelocitySpace 0;
    std::string *DefaultContinuousZoomVelocitySpace 0;
    tt__PTZSpeed *DefaultPTZSpeed 0;
    xsd__duration *DefaultPTZTimeout 0;
    tt__PanTiltLimits *PanTiltLimits 0;
    tt__ZoomLimits *ZoomLimits 0;
    @int *MoveRamp 0;
    @int *PresetRamp 0;
    @int *PresetTourRamp 0;
};

class tt__PTZConfigurationOptions
{
    tt__PTZSpaces *Spaces 1;
    tt__DurationRange *PTZTimeout 1;
};

class tt__PTZStatus
{
    std::string *Error 0;
    time_t UtcTime 1;
};

class tt__Profile
{
    std::string Name 1;
    tt__VideoSourceConfiguration *VideoSourceConfiguration 0;
    tt__AudioSourceConfiguration *AudioSourceConfiguration 0;
    tt__VideoEncoderConfiguration *VideoEncoderConfiguration 0;
    tt__PTZConfiguration *PTZConfiguration 0;
    tt__MetadataConfiguration *MetadataConfiguration 0;
    @std::string token 1;
    @bool *fixed 0;
};

// Device, network and I/O.
class tt__OnvifVersion
{
    int Major 1;
    int Minor 1;
};

class tt__Scope
{
    enum tt__ScopeDefinition ScopeDef 1;
    std::string ScopeItem 1;
};

class tt__HostnameInformation
{
    bool FromDHCP 1;
    std::string *Name 0;
};

class tt__PrefixedIPv4Address
{
    std::string Address 1;
    int PrefixLength 1;
};

class tt__IPv4Configuration
{
    std::vector<tt__PrefixedIPv4Address *> Manual 0;
    tt__PrefixedIPv4Address *LinkLocal 0;
    tt__PrefixedIPv4Address *FromDHCP 0;
    bool DHCP 1;
};

class tt__IPv4NetworkInterface
{
    bool Enabled 1;
    tt__IPv4Configuration *Config 1;
};

class tt__NetworkInterfaceConnectionSetting
{
    bool AutoNegotiation 1;
    int Speed 1;
    enum tt__Duplex Duplex 1;
};

class tt__NetworkInterfaceLink
{
    tt__NetworkInterfaceConnectionSetting *AdminSettings 1;
    tt__NetworkInterfaceConnectionSetting *OperSettings 1;
    int InterfaceType 1;
};

class tt__NetworkInterfaceInfo
{
    std::string *Name 0;
    std::string HwAddress 1;
    int *MTU 0;
};

class tt__NetworkInterface : public tt__DeviceEntity
{
    bool Enabled 1;
    tt__NetworkInterfaceInfo *Info 0;
    tt__NetworkInterfaceLink *Link 0;
    tt__IPv4NetworkInterface *IPv4 0;
};

class tt__RelayOutputSettings
{
    enum tt__RelayMode Mode 1;
    xsd__duration DelayTime 1;
    enum tt__RelayIdleState IdleState 1;
};

class tt__RelayOutput : public tt__DeviceEntity
{
    tt__RelayOutputSettings *Properties 1;
};

class tt__DigitalInput : public tt__DeviceEntity
{
    @enum tt__DigitalIdleState *IdleState 0;
};

class tt__Time
{
    int Hour 1;
    int Minute 1;
    int Second 1;
};

class tt__Date
{
    int Year 1;
    int Month 1;
    int Day 1;
};

class tt__DateTime
{
    tt__Time *Time 1;
    tt__Date *Date 1;
};

class tt__TimeZone
{
    std::string TZ 1;
};

class tt__SystemDateTime
{
    enum tt__SetDateTimeType DateTimeType 1;
    bool DaylightSavings 1;
    tt__TimeZone *TimeZone 0;
    tt__DateTime *UTCDateTime 0;
    tt__DateTime *LocalDateTime 0;
};

// Capabilities (the answer of the device service's GetCapabilities).
class tt__AnalyticsCapabilities
{
    std::string XAddr 1;
    bool RuleSupport 1;
    bool AnalyticsModuleSupport 1;
};

class tt__IOCapabilities
{
    int *InputConnectors 0;
    int *RelayOutputs 0;
};

class tt__DeviceCapabilities
{
    std::string XAddr 1;
    tt__IOCapabilities *IO 0;
};

class tt__EventCapabilities
{
    std::string XAddr 1;
    bool WSSubscriptionPolicySupport 1;
    bool WSPullPointSupport 1;
    bool WSPausableSubscriptionManagerInterfaceSupport 1;
};

class tt__ImagingCapabilities
{
    std::string XAddr 1;
};

class tt__RealTimeStreamingCapabilities
{
    bool *RTPMulticast 0;
    bool *RTP_USCORETCP 0;
    bool *RTP_USCORERTSP_USCORETCP 0;
};

class tt__MediaCapabilities
{
    std::string XAddr 1;
    tt__RealTimeStreamingCapabilities *StreamingCapabilities 0;
};

class tt__PTZCapabilities
{
    std::string XAddr 1;
};

class tt__DeviceIOCapabilities
{
    std::string XAddr 1;
    int VideoSources 1;
    int VideoOutputs 1;
    int AudioSources 1;
    int AudioOutputs 1;
    int RelayOutputs 1;
};

class tt__DisplayCapabilities
{
    std::string XAddr 1;
    bool FixedLayout 1;
};

class tt__RecordingCapabilities
{
    std::string XAddr 1;
    bool ReceiverSource 1;
    bool MediaProfileSource 1;
    bool DynamicRecordings 1;
    bool DynamicTracks 1;
    int MaxStringLength 1;
};

class tt__SearchCapabilities
{
    std::string XAddr 1;
    bool MetadataSearch 1;
};

class tt__ReplayCapabilities
{
    std::string XAddr 1;
};

class tt__ReceiverCapabilities
{
    std::string XAddr 1;
    bool RTP_USCOREMulticast 1;
    bool RTP_USCORETCP 1;
    bool RTP_USCORERTSP_USCORETCP 1;
    int SupportedReceivers 1;
    int MaximumRTSPURILength 1;
};

class tt__AnalyticsDeviceCapabilities
{
    std::string XAddr 1;
    bool *RuleSupport 0;
};

class tt__CapabilitiesExtension
{
    tt__DeviceIOCapabilities *DeviceIO 0;
    tt__DisplayCapabilities *Display 0;
    tt__RecordingCapabilities *Recording 0;
    tt__SearchCapabilities *Search 0;
    tt__ReplayCapabilities *Replay 0;
    tt__ReceiverCapabilities *Receiver 0;
    tt__AnalyticsDeviceCapabilities *AnalyticsDevice 0;
};

class tt__Capabilities
{
    tt__AnalyticsCapabilities *Analytics 0;
    tt__DeviceCapabilities *Device 0;
    tt__EventCapabilities *Events 0;
    tt__ImagingCapabilities *Imaging 0;
    tt__MediaCapabilities *Media 0;
    tt__PTZCapabilities *PTZ 0;
    tt__CapabilitiesExtension *Extension 0;
};

// Event messages (the content of a notification).
class _tt__ItemList_SimpleItem
{
    @std::string Name 1;
    @std::string Value 1;
};

class tt__ItemList
{
    std::vector<_tt__ItemList_SimpleItem> SimpleItem 0;
};

class _tt__Message
{
    tt__ItemList *Source 0;
    tt__ItemList *Key 0;
    tt__ItemList *Data 0;
    @time_t UtcTime 1;
    @enum tt__PropertyOperation *PropertyOperation 0;
};
