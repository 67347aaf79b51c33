/*
 * Turns linked cameras into the ONVIF entities that a server presents. Each camera yields a video
 * source, an encoder configuration with matching options, a stream URI and a profile, and also a
 * PTZ node and configuration if it has a PTZ component. Entities refer to each other by the
 * camera's ids: the profile and stream URI share the camera id, the source and encoder entities
 * share the video source id. The token maps are filled through one helper that throws on a
 * duplicate, so an id clash stops the build instead of dropping a camera.
 */
#include "keldo/ext/gsoap/onvif/server/linked_camera.h"

#include "keldo/exception.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace keldo::ext::gsoap::onvif::server
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;

namespace
{
const std::string spaces_prefix = "http://www.onvif.org/ver10/tptz/";
constexpr std::int64_t second = 1000000000;

// Both axes get the same closed range, from low to 1. Positions, translations and velocities pass
// -1, for movement in two directions.
tt::Space_2d_description space_2d(const std::string& name, float low)
{
    return tt::Space_2d_description(spaces_prefix + name, keldo::Interval<float>::closed(low, 1.0f),
                                    keldo::Interval<float>::closed(low, 1.0f));
}
// A low of 0 suits zoom positions and speeds, which have no sign; -1 suits zoom translation and
// velocity.
tt::Space_1d_description space_1d(const std::string& name, float low)
{
    return tt::Space_1d_description(spaces_prefix + name, keldo::Interval<float>::closed(low, 1.0f));
}

// A plain emplace would silently keep the first entry for a repeated token; here it throws. The
// value is taken by copy, so callers that still need their pointer pass it without moving.
template <typename M, typename V> void insert(M& map, const std::string& token, V value)
{
    if (!map.emplace(token, std::move(value)).second)
        throw keldo::cntr::Map_insertion_failure();
}

// The video source id names both the configuration and the source it refers to, so it must equal
// the key used in make_video_sources.
std::shared_ptr<tt::Video_source_configuration> make_video_source_configuration(const Linked_camera& camera)
{
    return std::make_shared<tt::Video_source_configuration>(
        tt::Configuration_entity(camera.video_source_id, camera.video_source_id), camera.video_source_id,
        tt::Int_rectangle(1, 1, camera.width, camera.height));
}
} // namespace

const keldo::Enum_info& video_encodings()
{
    // Built on the first call and then shared; initialization of a local static is thread-safe.
    static const keldo::Enum_info table = []
    {
        keldo::Enum_info t;
        t.add(0, "Jpeg", "JPEG", "JPEG.");
        t.add(1, "Mpeg4", "MPEG-4", "MPEG-4.");
        t.add(2, "H264", "H.264", "H.264.");
        return t;
    }();
    return table;
}

// Each list holds exactly one space. make_ptz_configuration calls front() on these lists without a
// check, so none may be left empty.
const tt::Ptz_spaces& generic_ptz_spaces()
{
    static const tt::Ptz_spaces spaces = []
    {
        tt::Ptz_spaces s;
        s.absolute_pan_tilt_position_space = {space_2d("PanTiltSpaces/PositionGenericSpace", -1.0f)};
        s.absolute_zoom_position_space = {space_1d("ZoomSpaces/PositionGenericSpace", 0.0f)};
        s.relative_pan_tilt_translation_space = {space_2d("PanTiltSpaces/TranslationGenericSpace", -1.0f)};
        s.relative_zoom_translation_space = {space_1d("ZoomSpaces/TranslationGenericSpace", -1.0f)};
        s.continuous_pan_tilt_velocity_space = {space_2d("PanTiltSpaces/VelocityGenericSpace", -1.0f)};
        s.continuous_zoom_velocity_space = {space_1d("ZoomSpaces/VelocityGenericSpace", -1.0f)};
        s.pan_tilt_speed_space = {space_1d("PanTiltSpaces/GenericSpeedSpace", 0.0f)};
        s.zoom_speed_space = {space_1d("ZoomSpaces/ZoomGenericSpeedSpace", 0.0f)};
        return s;
    }();
    return spaces;
}

std::int32_t rounded_framerate(double framerate)
{
    const double rounded = std::round(framerate);
    // The negated test also catches NaN, for which both comparisons are false. Checking after
    // rounding matters at the edge: 2147483647.4 rounds down and passes, 2147483647.5 rounds to
    // 2147483648 and throws.
    if (!(rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        throw keldo::Bad_cast_to();
    return static_cast<std::int32_t>(rounded);
}

// Tests whether the id is present, not its text, so an empty PTZ id still counts.
bool any_camera_has_ptz(const Linked_cameras& cameras)
{
    for (const auto& camera : cameras)
        if (camera.ptz_id)
            return true;
    return false;
}

// Cameras sharing a video source id cause Map_insertion_failure.
std::map<std::string, std::shared_ptr<tt::Video_source>> make_video_sources(const Linked_cameras& cameras)
{
    std::map<std::string, std::shared_ptr<tt::Video_source>> sources;
    for (const auto& camera : cameras)
        insert(sources, camera.video_source_id,
               std::make_shared<tt::Video_source>(camera.video_source_id, static_cast<float>(camera.framerate),
                                                  tt::Video_resolution(camera.width, camera.height)));
    return sources;
}

// Cameras without a PTZ id are skipped, so the map may be empty. All nodes offer the same generic
// spaces.
std::map<std::string, std::shared_ptr<tt::Ptz_node>> make_ptz_nodes(const Linked_cameras& cameras)
{
    std::map<std::string, std::shared_ptr<tt::Ptz_node>> nodes;
    for (const auto& camera : cameras)
        if (camera.ptz_id)
            insert(nodes, *camera.ptz_id,
                   std::make_shared<tt::Ptz_node>(*camera.ptz_id, *camera.ptz_id, generic_ptz_spaces(), 0, false,
                                                  std::vector<std::string>(), std::nullopt, std::nullopt));
    return nodes;
}

// The frame rate is used both for the rate control and for the codec part, where it matches the
// single gov_length that the options permit. Resolution and rate must stay in step with
// make_video_encoder_configuration_options, or the current configuration would fall outside its
// own options.
std::shared_ptr<tt::Video_encoder_configuration> make_video_encoder_configuration(const Linked_camera& camera)
{
    // At most one of these is set; for JPEG both stay null, as it has no codec part here.
    std::shared_ptr<tt::Mpeg4_configuration> mpeg4;
    std::shared_ptr<tt::H264_configuration> h264;
    if (camera.video_encoding == tt::Video_encoding::mpeg4)
        mpeg4 = std::make_shared<tt::Mpeg4_configuration>(camera.framerate, tt::Mpeg4_profile::sp);
    if (camera.video_encoding == tt::Video_encoding::h264)
        h264 = std::make_shared<tt::H264_configuration>(camera.framerate, tt::H264_profile::high);
    return std::make_shared<tt::Video_encoder_configuration>(
        tt::Configuration_entity(camera.video_source_id, camera.video_source_id), camera.video_encoding,
        tt::Video_resolution(camera.width, camera.height), 1.0f,
        std::make_shared<tt::Video_rate_control>(camera.framerate, 1, 1000000), std::move(mpeg4), std::move(h264),
        tt::Multicast_configuration(tt::Ip_address(tt::Ip_type::ipv4, std::string("0.0.0.0"), std::nullopt), 8600,
                                    1, false),
        60 * second);
}

// Returns null for a camera without PTZ, which callers must check. The PTZ id serves as token and
// as node reference, matching the key in make_ptz_nodes.
std::shared_ptr<tt::Ptz_configuration> make_ptz_configuration(const Linked_camera& camera)
{
    if (!camera.ptz_id)
        return nullptr;
    const auto& spaces = generic_ptz_spaces();
    auto c = std::make_shared<tt::Ptz_configuration>(tt::Configuration_entity(*camera.ptz_id, *camera.ptz_id),
                                                     *camera.ptz_id);
    c->default_absolute_pant_tilt_position_space = spaces.absolute_pan_tilt_position_space.front().uri;
    c->default_absolute_zoom_position_space = spaces.absolute_zoom_position_space.front().uri;
    c->default_relative_pan_tilt_translation_space = spaces.relative_pan_tilt_translation_space.front().uri;
    c->default_relative_zoom_translation_space = spaces.relative_zoom_translation_space.front().uri;
    c->default_continuous_pan_tilt_velocity_space = spaces.continuous_pan_tilt_velocity_space.front().uri;
    c->default_continuous_zoom_velocity_space = spaces.continuous_zoom_velocity_space.front().uri;
    c->default_ptz_speed = std::make_shared<tt::Ptz_speed>(
        std::make_shared<tt::Vector_2d>(0.5f, 0.5f, spaces.pan_tilt_speed_space.front().uri),
        std::make_shared<tt::Vector_1d>(0.5f, spaces.zoom_speed_space.front().uri));
    c->default_ptz_timeout = second;
    // The limits reuse the absolute position spaces, so they cover the full generic range: -1 to 1
    // for pan and tilt, 0 to 1 for zoom.
    c->pan_tilt_limits = std::make_shared<tt::Pan_tilt_limits>(spaces.absolute_pan_tilt_position_space.front());
    c->zoom_limits = std::make_shared<tt::Zoom_limits>(spaces.absolute_zoom_position_space.front());
    return c;
}

// Offers only the camera's own resolution and codec. The lower rate bound is the smaller of 1 and
// the frame rate, which keeps the interval ordered: 25 gives 1 to 25, 0 gives 0 to 0.
std::shared_ptr<tt::Video_encoder_configuration_options>
make_video_encoder_configuration_options(const Linked_camera& camera)
{
    const std::vector<tt::Video_resolution> resolutions{tt::Video_resolution(camera.width, camera.height)};
    // The frame-rate limit is an upper bound: any limit from one frame per
    // second up to the grabber's rate is a value a client may set.
    const auto rate = tt::Int_interval::closed(std::min(1, camera.framerate), camera.framerate);
    // Lower and upper bound are equal, so at 25 frames per second only 25 is allowed.
    const auto gov_length = tt::Int_interval::closed(camera.framerate, camera.framerate);
    const auto interval = tt::Int_interval::closed(1, 1);
    std::shared_ptr<tt::Jpeg_options> jpeg;
    std::shared_ptr<tt::Mpeg4_options> mpeg4;
    std::shared_ptr<tt::H264_options> h264;
    // Fills the options of the camera's codec alone; the other pointers stay null.
    switch (camera.video_encoding)
    {
    case tt::Video_encoding::jpeg:
        jpeg = std::make_shared<tt::Jpeg_options>(resolutions, rate, interval);
        break;
    case tt::Video_encoding::mpeg4:
        mpeg4 = std::make_shared<tt::Mpeg4_options>(resolutions, gov_length, rate, interval,
                                                    std::vector<tt::Mpeg4_profile>{tt::Mpeg4_profile::sp});
        break;
    case tt::Video_encoding::h264:
        h264 = std::make_shared<tt::H264_options>(resolutions, gov_length, rate, interval,
                                                  std::vector<tt::H264_profile>{tt::H264_profile::high});
        break;
    }
    return std::make_shared<tt::Video_encoder_configuration_options>(tt::Int_interval::closed(1, 1), jpeg, mpeg4,
                                                                     h264, nullptr);
}

// An exception leaves no partial result, since the entities are returned only after the last
// camera. Without cameras the maps are empty.
std::shared_ptr<conf::Profiles_and_configuration_entities>
make_profiles_and_configuration_entities(const Linked_cameras& cameras)
{
    auto entities = std::make_shared<conf::Profiles_and_configuration_entities>();
    for (const auto& camera : cameras)
    {
        auto video_source = make_video_source_configuration(camera);
        auto encoder = make_video_encoder_configuration(camera);
        auto ptz = make_ptz_configuration(camera);
        // Runs before the other inserts, so two cameras with one video source id fail here.
        insert(entities->video_encoder_configuration_options, encoder->token,
               make_video_encoder_configuration_options(camera));
        // One options object serves all PTZ cameras. The first of them creates it, and it stays
        // null if there are none.
        if (ptz && !entities->ptz_configuration_options)
            entities->ptz_configuration_options = std::make_shared<tt::Ptz_configuration_options>(
                generic_ptz_spaces(), keldo::Interval<std::int64_t>::closed(0, 60 * second));
        // The profile receives the same encoder and PTZ pointers that go into the maps below, not
        // separate copies.
        auto profile = std::make_shared<tt::Profile>(camera.camera_id, video_source, nullptr, encoder, ptz, nullptr,
                                                     camera.camera_id, true);
        insert(entities->profiles, camera.camera_id, std::move(profile));
        insert(entities->video_encoder_configurations, encoder->token, encoder);
        // A null configuration has no token to read, so cameras without PTZ must be skipped.
        if (ptz)
            insert(entities->ptz_configurations, ptz->token, ptz);
    }
    return entities;
}

// Keyed by camera id like the profiles, so a profile's token finds its stream URI.
std::map<std::string, tt::Media_uri> make_stream_uris(const Linked_cameras& cameras)
{
    std::map<std::string, tt::Media_uri> uris;
    for (const auto& camera : cameras)
        insert(uris, camera.camera_id, tt::Media_uri(camera.stream_uri, false, true, 60 * second));
    return uris;
}

} // namespace keldo::ext::gsoap::onvif::server
