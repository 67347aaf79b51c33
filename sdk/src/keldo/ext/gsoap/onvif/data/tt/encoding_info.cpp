#include "keldo/ext/gsoap/onvif/data/tt/encoding_info.h"

#include "keldo/ext/gsoap/onvif/data/enums.h"

namespace keldo::ext::gsoap::onvif::data::tt
{

const keldo::Enum_info& video_encoding_info()
{
    static const keldo::Enum_info info = []
    {
        keldo::Enum_info i;
        i.add(Video_encoding::jpeg, "Jpeg", "JPEG", "JPEG.");
        i.add(Video_encoding::mpeg4, "Mpeg4", "MPEG-4", "MPEG-4.");
        i.add(Video_encoding::h264, "H264", "H.264", "H.264.");
        return i;
    }();
    return info;
}

const keldo::Enum_info& h264_profile_info()
{
    static const keldo::Enum_info info = []
    {
        keldo::Enum_info i;
        i.add(H264_profile::baseline, "Baseline", "Baseline", "Baseline.");
        i.add(H264_profile::main, "Main", "Main", "Main.");
        i.add(H264_profile::extended, "Extended", "Extended", "Extended.");
        i.add(H264_profile::high, "High", "High", "High.");
        return i;
    }();
    return info;
}

const keldo::Enum_info& mpeg4_profile_info()
{
    static const keldo::Enum_info info = []
    {
        keldo::Enum_info i;
        i.add(Mpeg4_profile::sp, "Sp", "SP", "Simple profile.");
        i.add(Mpeg4_profile::asp, "Asp", "ASP", "Advanced simple profile.");
        return i;
    }();
    return info;
}

} // namespace keldo::ext::gsoap::onvif::data::tt
