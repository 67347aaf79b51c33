#include "keldo/ext/gsoap/onvif/data/trt/capabilities.h"

#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::trt
{

trt__Capabilities* Capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_trt__Capabilities(soap);
    r->ProfileCapabilities = soap_new_trt__ProfileCapabilities(soap);
    r->ProfileCapabilities->MaximumNumberOfProfiles =
        optional_to_soap(soap, profile_capabilities.maximum_number_of_profiles);
    auto* s = soap_new_trt__StreamingCapabilities(soap);
    s->RTPMulticast = optional_to_soap(soap, streaming_capabilities.rtp_multicast);
    s->RTP_USCORETCP = optional_to_soap(soap, streaming_capabilities.rtp_tcp);
    s->RTP_USCORERTSP_USCORETCP = optional_to_soap(soap, streaming_capabilities.rtp_rtsp_tcp);
    s->NonAggregateControl = optional_to_soap(soap, streaming_capabilities.non_aggregate_control);
    s->NoRTSPStreaming = optional_to_soap(soap, streaming_capabilities.no_rtsp_streaming);
    r->StreamingCapabilities = s;
    r->SnapshotUri = optional_to_soap(soap, snapshot_uri);
    r->Rotation = optional_to_soap(soap, rotation);
    r->VideoSourceMode = optional_to_soap(soap, video_source_mode);
    r->OSD = optional_to_soap(soap, osd);
    r->TemporaryOSDText = optional_to_soap(soap, temporary_osd_text);
    r->EXICompression = optional_to_soap(soap, exi_compression);
    return r;
}

} // namespace keldo::ext::gsoap::onvif::data::trt
