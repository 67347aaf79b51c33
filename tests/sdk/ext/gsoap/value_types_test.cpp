// The ONVIF value types: round trips through gSOAP and XML, the element
// names, namespaces and order that xmllint reads, required elements, ranges
// and enumerations.
#include "keldo/ext/gsoap/onvif/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/data/tptz/requests.h"
#include "keldo/ext/gsoap/onvif/data/tt/capabilities.h"
#include "keldo/ext/gsoap/onvif/data/tt/device.h"
#include "keldo/ext/gsoap/onvif/data/tt/options.h"
#include "keldo/ext/gsoap/onvif/data/tt/profile.h"
#include "keldo/ext/gsoap/onvif/data/wsnt/notification.h"

#include "round_trip.h"
#include "support/captured_log.h"

#include "soapH.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;
namespace tptz = keldo::ext::gsoap::onvif::data::tptz;
namespace wsnt = keldo::ext::gsoap::onvif::data::wsnt;
namespace wsa5 = keldo::ext::gsoap::onvif::data::wsa5;
using keldo::test::el;
using keldo::test::tt_ns;
using I = keldo::Interval<std::int32_t>;
using F = keldo::Interval<float>;

// Durations in this file count nanoseconds, as the expected texts show: 60 * second is written as
// PT1M and 5 * second as PT5S.
constexpr std::int64_t second = 1000000000;

// The address is IPv4 with the IPv6 part absent. The profile test reads its type back as "IPv4",
// and the round trips cover the IPv6 case with an address of their own.
tt::Multicast_configuration multicast()
{
    return tt::Multicast_configuration(
        tt::Ip_address(tt::Ip_type::ipv4, std::string("239.0.0.1"), std::nullopt), 5004, 4, false);
}

// Each call builds new objects, so a test may damage the gSOAP copy of one configuration without
// touching another's. Only the frame rate limit, the GOV length and the quality vary; tests rely
// on the fixed rest, such as token VE_1 and profile High.
std::shared_ptr<tt::Video_encoder_configuration> h264_configuration(std::int32_t frame_rate_limit,
                                                                    std::int32_t gov_length, float quality)
{
    // The null pointer after the rate control is the absent MPEG-4 part. The element order test
    // depends on it, since H264 must directly follow RateControl.
    return std::make_shared<tt::Video_encoder_configuration>(
        tt::Configuration_entity("Encoder", "VE_1"), tt::Video_encoding::h264,
        tt::Video_resolution(1920, 1080), quality,
        std::make_shared<tt::Video_rate_control>(frame_rate_limit, 1, 4000), nullptr,
        std::make_shared<tt::H264_configuration>(gov_length, tt::H264_profile::high), multicast(),
        60 * second);
}

// The counts and the order matter to the tests: two resolutions, High as the second profile, and a
// GOV length range of 25 to 25 whose Max is read as "25".
std::shared_ptr<tt::H264_options> h264_options()
{
    return std::make_shared<tt::H264_options>(
        std::vector<tt::Video_resolution>{{1920, 1080}, {1280, 720}}, I::closed(25, 25), I::closed(25, 25),
        I::closed(1, 1), std::vector<tt::H264_profile>{tt::H264_profile::main, tt::H264_profile::high});
}

// The JPEG and H.264 options each appear twice, once plain and once in the extension, where a
// bit-rate range is added. The MPEG-4 options are absent in both places.
std::shared_ptr<tt::Video_encoder_configuration_options> encoder_options()
{
    auto h264 = h264_options();
    // The extension's H.264 options are a copy of the plain ones plus the range 500 to 8000, so
    // here the plain and the extended options are separate objects. Reading them back from gSOAP
    // is what joins them.
    auto extension = std::make_shared<tt::Video_encoder_options_extension>(
        std::make_shared<tt::Jpeg_options2>(tt::Jpeg_options({{640, 480}}, I::closed(1, 30), I::closed(1, 2)),
                                            I::closed(64, 1024)),
        nullptr, std::make_shared<tt::H264_options2>(*h264, I::closed(500, 8000)));
    // The first interval is the quality range. It is a required element, which the test of missing
    // elements takes away.
    return std::make_shared<tt::Video_encoder_configuration_options>(
        I::closed(1, 1),
        std::make_shared<tt::Jpeg_options>(std::vector<tt::Video_resolution>{{640, 480}}, I::closed(1, 30),
                                           I::closed(1, 2)),
        nullptr, h264, extension);
}

// Both axes run from -1 to 1. The inversion test turns only the x axis around and needs the y axis
// to stay in order, so that exactly one warning is logged.
tt::Space_2d_description pan_tilt_space()
{
    return tt::Space_2d_description("http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace",
                                    F::closed(-1, 1), F::closed(-1, 1));
}

// Sets the optional members one by one after construction. The tests read several of them back:
// the speed as attributes, the time-out as PT5S, MoveRamp as "2" and the lower pan limit as "-1".
std::shared_ptr<tt::Ptz_configuration> ptz_configuration()
{
    auto c = std::make_shared<tt::Ptz_configuration>(tt::Configuration_entity("PTZ", "PTZ_1"), "Node_1");
    c->default_continuous_pan_tilt_velocity_space = pan_tilt_space().uri;
    // 0.5, -0.5 and 0.25 are exact in binary floating point, so they can be compared as text after
    // writing. The three values differ, so an exchange of x, y and zoom would show.
    c->default_ptz_speed = std::make_shared<tt::Ptz_speed>(std::make_shared<tt::Vector_2d>(0.5f, -0.5f),
                                                           std::make_shared<tt::Vector_1d>(0.25f));
    c->default_ptz_timeout = 5 * second;
    c->pan_tilt_limits = std::make_shared<tt::Pan_tilt_limits>(pan_tilt_space());
    c->zoom_limits = std::make_shared<tt::Zoom_limits>(tt::Space_1d_description(
        "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace", F::closed(0, 1)));
    c->move_ramp = 2;
    return c;
}

// Fills every category except imaging, which is nullopt. A request for imaging alone must
// therefore give an empty answer.
std::shared_ptr<tt::Capabilities> capabilities()
{
    auto extension = std::make_shared<tt::Capabilities_extension>(
        std::make_shared<tt::Device_io_capabilities>("http://h/onvif/DeviceIO", 1, 0, 0, 0, 2));
    // Recording is set beside the device I/O part, so that the extension carries more than one
    // kind of entry; the test reads its XAddr.
    extension->recording = "http://h/onvif/Recording";
    return std::make_shared<tt::Capabilities>(
        std::string("http://h/onvif/Analytics"),
        std::make_shared<tt::Device_capabilities>("http://h/onvif/Device",
                                                  std::make_shared<tt::Io_capabilities>(2, 2)),
        std::make_shared<tt::Event_capabilities>("http://h/onvif/Events", false, true, false), std::nullopt,
        std::make_shared<tt::Media_capabilities>("http://h/onvif/Media",
                                                 tt::Real_time_streaming_capabilities{false, true, true}),
        std::make_shared<tt::Ptz_capabilities>("http://h/onvif/PTZ"), extension);
}

// Each line names the gSOAP type and a value of our own type that must come back equal. Optional
// parts are used both set and absent, since a lost or invented default shows only in one of the
// two.
TEST(Value_types, round_trip_through_gsoap_and_xml)
{
    KELDO_EXPECT_ROUND_TRIP(tt__VideoResolution, tt::Video_resolution(1920, 1080));
    KELDO_EXPECT_ROUND_TRIP(
        tt__AudioSourceConfiguration,
        tt::Audio_source_configuration(tt::Configuration_entity(0, "Audio", 3, "AS_1"), "A_1"));
    KELDO_EXPECT_ROUND_TRIP(tt__VideoRateControl, tt::Video_rate_control(25, 1, 4000));
    KELDO_EXPECT_ROUND_TRIP(tt__Mpeg4Configuration, tt::Mpeg4_configuration(30, tt::Mpeg4_profile::asp));
    // The opposite of multicast(): the IPv4 part is absent and the IPv6 part set, so both optional
    // addresses are exercised.
    KELDO_EXPECT_ROUND_TRIP(tt__IPAddress,
                            tt::Ip_address(tt::Ip_type::ipv6, std::nullopt, std::string("ff02::1")));
    KELDO_EXPECT_ROUND_TRIP(tt__MulticastConfiguration, multicast());
    KELDO_EXPECT_ROUND_TRIP(tt__VideoEncoderConfiguration, *h264_configuration(25, 50, 3.5f));
    KELDO_EXPECT_ROUND_TRIP(tt__MetadataConfiguration,
                            tt::Metadata_configuration(tt::Configuration_entity("Meta", "M_1"), true,
                                                       multicast(), 30 * second, std::string("None"),
                                                       std::nullopt));
    KELDO_EXPECT_ROUND_TRIP(tt__VideoSourceConfiguration,
                            tt::Video_source_configuration(tt::Configuration_entity("Source", "VS_1"), "V_1",
                                                           tt::Int_rectangle(0, 0, 1920, 1080),
                                                           std::string("Fisheye")));
    KELDO_EXPECT_ROUND_TRIP(tt__PTZSpeed, *ptz_configuration()->default_ptz_speed);
    KELDO_EXPECT_ROUND_TRIP(tt__Space2DDescription, pan_tilt_space());
    KELDO_EXPECT_ROUND_TRIP(tt__PTZConfiguration, *ptz_configuration());
    KELDO_EXPECT_ROUND_TRIP(
        tt__RelayOutputSettings,
        tt::Relay_output_settings(tt::Relay_mode::monostable, 2 * second, tt::Relay_idle_state::open));
    KELDO_EXPECT_ROUND_TRIP(tt__DigitalInput, tt::Digital_input("DI_1", tt::Digital_idle_state::open));
    // The same type without its idle state: an absent optional must come back absent, not as the
    // first enumeration value.
    KELDO_EXPECT_ROUND_TRIP(tt__DigitalInput, tt::Digital_input("DI_2", std::nullopt));
    KELDO_EXPECT_ROUND_TRIP(tt__VideoEncoderConfigurationOptions, *encoder_options());
    KELDO_EXPECT_ROUND_TRIP(
        _tptz__ContinuousMove,
        tptz::Continuous_move("P_1", *ptz_configuration()->default_ptz_speed, 2 * second));
    // One flag is true and the other absent. The absent one must not return as false, because a
    // Stop that leaves a flag out differs from one that sends it.
    KELDO_EXPECT_ROUND_TRIP(_tptz__Stop, tptz::Stop("P_1", true, std::nullopt));

    // The profile leaves out the source and audio parts but sets the PTZ configuration and the
    // fixed flag; the last test of the file covers the profile without those two.
    auto profile_configuration = h264_configuration(25, 25, 1);
    const tt::Profile profile("Main", nullptr, nullptr, profile_configuration, ptz_configuration(), nullptr,
                              "P_1", true);
    KELDO_EXPECT_ROUND_TRIP(tt__Profile, profile);

    // Capabilities go out for the requested categories; all of them here.
    keldo::test::expect_round_trip<tt::Capabilities, tt__Capabilities>(
        *capabilities(), soap_write_tt__Capabilities, soap_read_tt__Capabilities, soap_new_tt__Capabilities,
        [](const tt::Capabilities& c, struct soap* s)
        { return c.to_soap(s, {tt::Capability_category::all}); });

    // An event as a digital input would raise it: the source names the input, the data its state.
    // The null pointer between the two lists is the absent key.
    const auto message = std::make_shared<const tt::Message>(
        std::make_shared<const tt::Item_list>(std::vector<tt::Simple_item>{{"InputToken", "DI_1"}}), nullptr,
        std::make_shared<const tt::Item_list>(std::vector<tt::Simple_item>{{"LogicalState", "true"}}),
        1700000000, tt::Property_operation::changed);
    // The null pointer before the message is the producer reference, which WS-BaseNotification
    // makes optional. The subscription reference and the topic are set.
    KELDO_EXPECT_ROUND_TRIP(wsnt__NotificationMessageHolderType,
                            wsnt::Notification_message_holder_type(
                                std::make_shared<const wsa5::Endpoint_reference_type>(
                                    "http://h/onvif/Events/Subscription?index=0"),
                                std::make_shared<const wsnt::Topic_expression_type>(
                                    "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet",
                                    std::string("tns1:Device/Trigger/DigitalInput")),
                                nullptr, message));
}

// A profile's document as xmllint reads it.
TEST(Value_types, a_profile_is_written_with_onvif_names_namespaces_and_order)
{
    // The objects that to_soap makes belong to this context, so it has to outlive the writing of
    // the document.
    keldo::test::Test_soap soap;
    auto encoder = h264_configuration(25, 25, 1);
    // With the null members left out, the profile has exactly the children Name,
    // VideoEncoderConfiguration and PTZConfiguration, which is why positions 1 to 3 can be checked
    // below.
    const tt::Profile profile("Main", nullptr, nullptr, encoder, ptz_configuration(), nullptr, "P_1", true);
    const keldo::test::Xpath_document xml(
        keldo::test::write_xml(soap.get(), profile.to_soap(soap), soap_write_tt__Profile));
    const std::string p = "/" + el("Profile", tt_ns);
    EXPECT_EQ(xml.value(p + "/@token"), "P_1");
    EXPECT_EQ(xml.value(p + "/@fixed"), "true");
    // name() includes the prefix, so this line also fixes "tt" as the prefix in use; the following
    // lines compare local names alone.
    EXPECT_EQ(xml.value("name(" + p + "/*[1])"), "tt:Name");
    EXPECT_EQ(xml.value("local-name(" + p + "/*[2])"), "VideoEncoderConfiguration");
    EXPECT_EQ(xml.value("local-name(" + p + "/*[3])"), "PTZConfiguration");
    const std::string ve = p + "/" + el("VideoEncoderConfiguration", tt_ns);
    EXPECT_EQ(xml.value(ve + "/@token"), "VE_1");
    std::string order;
    // Nine children are expected, but ten are asked for. The tenth name is empty and adds only its
    // blank, hence the two blanks at the end of the expected text; an unexpected tenth element
    // would show up there.
    for (int i = 1; i <= 10; ++i)
        order += xml.value("local-name(" + ve + "/*[" + std::to_string(i) + "])") + " ";
    EXPECT_EQ(order, "Name UseCount Encoding Resolution Quality RateControl H264 Multicast SessionTimeout  ");
    EXPECT_EQ(xml.value(ve + "/" + el("Encoding", tt_ns)), "H264");
    EXPECT_EQ(xml.value(ve + "/" + el("H264", tt_ns) + "/" + el("H264Profile", tt_ns)), "High");
    // The configuration holds 60 seconds, and the duration is written in its largest whole unit:
    // PT1M, not PT60S.
    EXPECT_EQ(xml.value(ve + "/" + el("SessionTimeout", tt_ns)), "PT1M");
    EXPECT_EQ(
        xml.value(ve + "/" + el("Multicast", tt_ns) + "/" + el("Address", tt_ns) + "/" + el("Type", tt_ns)),
        "IPv4");
    const std::string ptz = p + "/" + el("PTZConfiguration", tt_ns);
    EXPECT_EQ(xml.value(ptz + "/@MoveRamp"), "2");
    EXPECT_EQ(xml.value(ptz + "/" + el("DefaultPTZTimeout", tt_ns)), "PT5S");
    // The float -1 is written without decimals. A change of the number format would break this
    // line although the value stayed the same.
    EXPECT_EQ(xml.value(ptz + "/" + el("PanTiltLimits", tt_ns) + "/" + el("Range", tt_ns) + "/" +
                        el("XRange", tt_ns) + "/" + el("Min", tt_ns)),
              "-1");
}

// Here the element order and the place of each range count: bit rates may appear only below
// Extension, while the plain H264 element keeps to its own members.
TEST(Value_types, encoder_options_carry_ranges_and_the_extension_in_order)
{
    keldo::test::Test_soap soap;
    const keldo::test::Xpath_document xml(keldo::test::write_xml(
        soap.get(), encoder_options()->to_soap(soap), soap_write_tt__VideoEncoderConfigurationOptions));
    const std::string o = "/" + el("VideoEncoderConfigurationOptions", tt_ns);
    std::string order;
    // The absent MPEG-4 options leave no element behind, so H264 follows JPEG directly and
    // Extension is the fourth child.
    for (int i = 1; i <= 4; ++i)
        order += xml.value("local-name(" + o + "/*[" + std::to_string(i) + "])") + " ";
    EXPECT_EQ(order, "QualityRange JPEG H264 Extension ");
    const std::string h264 = o + "/" + el("H264", tt_ns);
    EXPECT_EQ(xml.value("count(" + h264 + "/" + el("ResolutionsAvailable", tt_ns) + ")"), "2");
    EXPECT_EQ(xml.value(h264 + "/" + el("GovLengthRange", tt_ns) + "/" + el("Max", tt_ns)), "25");
    EXPECT_EQ(xml.value(h264 + "/" + el("H264ProfilesSupported", tt_ns) + "[2]"), "High");
    // The plain options must not carry the bit-rate range, even though the extension's H264
    // element, checked next, starts its range at 500.
    EXPECT_EQ(xml.value("count(" + h264 + "/" + el("BitrateRange", tt_ns) + ")"), "0");
    EXPECT_EQ(xml.value(o + "/" + el("Extension", tt_ns) + "/" + el("H264", tt_ns) + "/" +
                        el("BitrateRange", tt_ns) + "/" + el("Min", tt_ns)),
              "500");
}

// Runs the same full set of capabilities through to_soap with different category lists and
// compares the names of the children that are left.
TEST(Value_types, capabilities_answer_the_requested_categories_only)
{
    using C = tt::Capability_category;
    struct Case
    {
        // The categories are the request. The parts are the expected child names in document
        // order, each followed by a blank, as the loop below joins them.
        std::vector<C> categories;
        const char* parts;
    };
    // The extension is expected only for "all", not for single categories. Imaging is requested
    // but not present, and an empty list requests nothing; both give an element without children.
    const Case cases[] = {
        {{C::media}, "Media "},
        {{C::all}, "Analytics Device Events Media PTZ Extension "},
        {{C::device, C::media}, "Device Media "},
        {{C::imaging}, ""},
        {{}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.parts);
        // A new context for each case, so that no object from an earlier answer is left when the
        // next one is written.
        keldo::test::Test_soap soap;
        const keldo::test::Xpath_document xml(keldo::test::write_xml(
            soap.get(), capabilities()->to_soap(soap, c.categories), soap_write_tt__Capabilities));
        std::string parts;
        // Seven is the number of children the type can have, imaging included. A position past the
        // last child yields an empty name, which is skipped, so {device, media} gives "Device
        // Media ".
        for (int i = 1; i <= 7; ++i)
        {
            const std::string name = xml.value("local-name(/*/*[" + std::to_string(i) + "])");
            if (!name.empty())
                parts += name + " ";
        }
        EXPECT_EQ(parts, c.parts);
    }
    // The table above checked only names; this second document, with all categories, checks the
    // contents of some of them.
    keldo::test::Test_soap soap;
    const keldo::test::Xpath_document xml(keldo::test::write_xml(
        soap.get(), capabilities()->to_soap(soap, {C::all}), soap_write_tt__Capabilities));
    const std::string media = "/" + el("Capabilities", tt_ns) + "/" + el("Media", tt_ns);
    EXPECT_EQ(xml.value(media + "/" + el("XAddr", tt_ns)), "http://h/onvif/Media");
    EXPECT_EQ(xml.value(media + "/" + el("StreamingCapabilities", tt_ns) + "/" + el("RTP_TCP", tt_ns)),
              "true");
    EXPECT_EQ(
        xml.value("/*/" + el("Extension", tt_ns) + "/" + el("Recording", tt_ns) + "/" + el("XAddr", tt_ns)),
        "http://h/onvif/Recording");
}

// The request's own elements are in the PTZ service's namespace, whereas PanTilt and Zoom come
// from the shared schema and stay in tt. The paths below would find nothing if the two were mixed
// up.
TEST(Value_types, a_ptz_speed_and_a_continuous_move_request_use_attributes_and_durations)
{
    keldo::test::Test_soap soap;
    // The duration is one second in nanoseconds and must be read as PT1S.
    const tptz::Continuous_move move("P_1", *ptz_configuration()->default_ptz_speed, second);
    const keldo::test::Xpath_document xml(
        keldo::test::write_xml(soap.get(), move.to_soap(soap), soap_write__tptz__ContinuousMove));
    const std::string tptz_ns = "http://www.onvif.org/ver20/ptz/wsdl";
    const std::string m = "/" + el("ContinuousMove", tptz_ns);
    EXPECT_EQ(xml.value(m + "/" + el("ProfileToken", tptz_ns)), "P_1");
    EXPECT_EQ(xml.value(m + "/" + el("Velocity", tptz_ns) + "/" + el("PanTilt", tt_ns) + "/@x"), "0.5");
    EXPECT_EQ(xml.value(m + "/" + el("Velocity", tptz_ns) + "/" + el("PanTilt", tt_ns) + "/@y"), "-0.5");
    EXPECT_EQ(xml.value(m + "/" + el("Velocity", tptz_ns) + "/" + el("Zoom", tt_ns) + "/@x"), "0.25");
    EXPECT_EQ(xml.value(m + "/" + el("Timeout", tptz_ns)), "PT1S");

    // Without a time-out no Timeout element; a stop without flags sends the
    // token alone.
    const tptz::Continuous_move untimed("P_1", tt::Ptz_speed(nullptr, std::make_shared<tt::Vector_1d>(1.0f)),
                                        std::nullopt);
    const keldo::test::Xpath_document no_timeout(
        keldo::test::write_xml(soap.get(), untimed.to_soap(soap), soap_write__tptz__ContinuousMove));
    EXPECT_EQ(no_timeout.value("count(" + m + "/" + el("Timeout", tptz_ns) + ")"), "0");
    // The null pan and tilt vector must leave no PanTilt element, so Zoom is the only child of
    // Velocity. An empty or zero PanTilt would be a command for the axes instead of silence about
    // them.
    EXPECT_EQ(no_timeout.value("count(" + m + "/" + el("Velocity", tptz_ns) + "/*)"), "1");
    const keldo::test::Xpath_document stop(keldo::test::write_xml(
        soap.get(), tptz::Stop("P_1", std::nullopt, std::nullopt).to_soap(soap), soap_write__tptz__Stop));
    // The two absent flags must not be written as false, so the token is the only child.
    EXPECT_EQ(stop.value("count(/*/*)"), "1");
    EXPECT_EQ(stop.value("local-name(/*/*)"), "ProfileToken");
}

// Each object starts complete and loses one required pointer, so the exception can only name that
// element. The conversion from gSOAP must throw rather than follow the null pointer.
TEST(Value_types, required_elements_missing_are_named_in_the_exception)
{
    keldo::test::Test_soap soap;
    // The conversion is kept as a function, so that it runs inside the try block of the loop and
    // not while the table is built.
    struct Case
    {
        const char* name;
        std::function<void()> convert;
        const char* text;
    };
    // The objects live in the context, which is declared first and so outlasts the table and its
    // conversions. Each case makes a new one, so the damage of one does not reach the next.
    auto* no_resolution = h264_configuration(25, 25, 1)->to_soap(soap);
    no_resolution->Resolution = nullptr;
    auto* no_multicast = h264_configuration(25, 25, 1)->to_soap(soap);
    no_multicast->Multicast = nullptr;
    auto* no_address = multicast().to_soap(soap);
    no_address->Address = nullptr;
    // A newly made gSOAP object has null pointers for its element members, so nothing needs to be
    // cleared here.
    auto* no_range = soap_new_tt__PanTiltLimits(soap);
    auto* no_y = pan_tilt_space().to_soap(soap);
    no_y->YRange = nullptr;
    auto* no_gov = h264_options()->to_soap(soap);
    no_gov->GovLengthRange = nullptr;
    auto* no_quality = encoder_options()->to_soap(soap);
    no_quality->QualityRange = nullptr;
    auto* no_bitrate = encoder_options()->to_soap(soap);
    // The element is missing two levels down. The exception must name the type that lacks it,
    // tt:H264Options2, and not the outer options that are being converted.
    no_bitrate->Extension->H264->BitrateRange = nullptr;
    auto* no_streaming = capabilities()->media->to_soap(soap);
    no_streaming->StreamingCapabilities = nullptr;
    auto* no_bounds = soap_new_tt__VideoSourceConfiguration(soap);
    auto* no_velocity = soap_new__tptz__ContinuousMove(soap);

    // The braces in the conversions are needed. With parentheses, a statement such as T(*p); would
    // declare a new pointer p of type T* and convert nothing, so no exception would come.
    const Case cases[] = {
        {"encoder resolution", [&] { tt::Video_encoder_configuration{*no_resolution}; },
         "keldo::ext::gsoap::onvif::data::tt: XML schema type 'tt:VideoEncoderConfiguration': Required "
         "element "
         "'tt:Resolution' of XML schema type 'tt:VideoResolution' missing."},
        {"encoder multicast", [&] { tt::Video_encoder_configuration{*no_multicast}; },
         "keldo::ext::gsoap::onvif::data::tt: XML schema type 'tt:VideoEncoderConfiguration': Required "
         "element "
         "'tt:Multicast' of XML schema type 'tt:MulticastConfiguration' missing."},
        {"multicast address", [&] { tt::Multicast_configuration{*no_address}; },
         "keldo::ext::gsoap::onvif::data::tt: XML schema type 'tt:MulticastConfiguration': Required element "
         "'tt:Address' of XML schema type 'tt:IPAddress' missing."},
        {"pan tilt range", [&] { tt::Pan_tilt_limits{*no_range}; },
         "keldo::ext::gsoap::onvif::data::tt: XML schema type 'tt:PanTiltLimits': Required element "
         "'tt:Range' of "
         "XML schema type 'tt:Space2DDescription' missing."},
        {"y range", [&] { tt::Space_2d_description{*no_y}; },
         "keldo::ext::gsoap::onvif::data::tt: XML schema type 'tt:Space2DDescription': Required element "
         "'tt:YRange' of XML schema type 'tt:FloatRange' missing."},
        {"GOV length range", [&] { tt::H264_options{*no_gov}; },
         "keldo::ext::gsoap::onvif::data::tt: XML schema type 'tt:H264Options': Required element "
         "'tt:GovLengthRange' of XML schema type 'tt:IntRange' missing."},
        {"quality range", [&] { tt::Video_encoder_configuration_options{*no_quality}; },
         "keldo::ext::gsoap::onvif::data::tt: XML schema type 'tt:VideoEncoderConfigurationOptions': "
         "Required "
         "element 'tt:QualityRange' of XML schema type 'tt:IntRange' missing."},
        {"bit-rate range", [&] { tt::Video_encoder_configuration_options{*no_bitrate}; },
         "keldo::ext::gsoap::onvif::data::tt: XML schema type 'tt:H264Options2': Required element "
         "'tt:BitrateRange' of XML schema type 'tt:IntRange' missing."},
        {"streaming capabilities", [&] { tt::Media_capabilities{*no_streaming}; },
         "keldo::ext::gsoap::onvif::data::tt: XML schema type 'tt:MediaCapabilities': Required element "
         "'tt:StreamingCapabilities' of XML schema type 'tt:RealTimeStreamingCapabilities' missing."},
        {"bounds", [&] { tt::Video_source_configuration{*no_bounds}; },
         "keldo::ext::gsoap::onvif::data::tt: XML schema type 'tt:VideoSourceConfiguration': Required "
         "element "
         "'tt:Bounds' of XML schema type 'tt:IntRectangle' missing."},
        {"velocity", [&] { tptz::Continuous_move{*no_velocity}; },
         "keldo::ext::gsoap::onvif::data::tptz: XML schema type 'tptz:ContinuousMove': Required element "
         "'tptz:Velocity' of XML schema type 'tt:PTZSpeed' missing."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            // The next line is reached only if the conversion did not throw. An exception of
            // another type leaves the test body and fails the test as well.
            c.convert();
            ADD_FAILURE() << "no exception";
        }
        catch (const keldo::ext::gsoap::data::Required_element_missing& e)
        {
            // The whole text is compared, so the namespace in front, both type names and the
            // element are part of what callers may rely on.
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

// Covers integer and float ranges coming from a device: the bounds are put in order and a warning
// names the values as they came.
TEST(Value_types, inverted_ranges_are_swapped_with_a_warning)
{
    keldo::test::Test_soap soap;
    {
        auto* range = soap_new_tt__IntRange(soap);
        range->Min = 10;
        range->Max = 1;
        auto* options = h264_options()->to_soap(soap);
        // Replaces just the frame rate range of otherwise valid options, so the warning has one
        // possible cause.
        options->FrameRateRange = range;
        // The log is captured from just before the conversion, and the block ends this capture
        // before the next one starts.
        keldo::test::Captured_log log;
        const tt::H264_options converted(*options);
        EXPECT_TRUE(log.contains("tt:IntRange has tt::Min 10 greater than tt:Max 1."));
        // Min 10 and Max 1 become the closed interval from 1 to 10; both bounds remain included.
        EXPECT_EQ(converted.frame_rate_range, I::closed(1, 10));
    }
    auto* space = pan_tilt_space().to_soap(soap);
    space->XRange->Min = 1;
    space->XRange->Max = -1;
    keldo::test::Captured_log log;
    const tt::Space_2d_description converted(*space);
    // Floats appear in the warning with six decimals, unlike in the XML, where -1 is written
    // short.
    EXPECT_TRUE(log.contains("tt:FloatRange has tt::Min 1.000000 greater than tt:Max -1.000000."));
    EXPECT_EQ(converted.x_range, F::closed(-1, 1));
    // One message for the x range and none for the y range, which was in order: a valid range must
    // not warn.
    EXPECT_EQ(log.messages().size(), 1u);

    // A bound that is not a number is exchanged once and kept.
    space->XRange->Min = std::nanf("");
    // No comparison with NaN is true, so such a range can never be brought into order, and an
    // exchange repeated until it is in order would not end. Min NaN and Max 2 give the bounds 2
    // and NaN.
    space->XRange->Max = 2;
    const tt::Space_2d_description with_nan(*space);
    EXPECT_EQ(with_nan.x_range.infimum(), 2.0f);
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(with_nan.x_range.supremum()));
}

// Checks both directions, from gSOAP to our type and back. A value without a name falls to the
// enumeration's first one instead of being passed on.
TEST(Value_types, enumeration_values_outside_their_type_become_zero)
{
    keldo::test::Test_soap soap;
    auto* configuration = h264_configuration(25, 25, 1)->to_soap(soap);
    // 3 lies in the range of gSOAP's encoding type (its values 0 to 2 take two
    // bits) without naming a value; the other gSOAP types have no such room.
    configuration->Encoding = static_cast<tt__VideoEncoding>(3);
    const tt::Video_encoder_configuration converted(*configuration);
    // Had the 3 been carried over, it would name no encoding of ours; it becomes jpeg, although
    // the configuration was built as H.264.
    EXPECT_EQ(converted.encoding, tt::Video_encoding::jpeg);

    // The opposite direction: 9 names no relay mode, and writing it must give Monostable. The
    // delay of zero plays no part.
    const tt::Relay_output_settings ours(static_cast<tt::Relay_mode>(9), 0, tt::Relay_idle_state::open);
    EXPECT_EQ(ours.to_soap(soap)->Mode, tt__RelayMode__Monostable);
}

// A range in the XML has only Min and Max, both included, so an excluded bound has no exact form
// there.
TEST(Value_types, an_open_bound_cannot_be_answered)
{
    keldo::test::Test_soap soap;
    // The lower bound 1 is excluded. Although 2 to 30 would describe the same integers, the
    // conversion does not round to it but throws.
    const tt::Jpeg_options open_low({}, I(1, false, 30, true), I::closed(1, 1));
    try
    {
        // The options with an open bound can be built; it is the conversion to gSOAP that refuses
        // them.
        open_low.to_soap(soap);
        ADD_FAILURE();
    }
    catch (const keldo::Interval_exception& e)
    {
        EXPECT_STREQ(e.what(), "keldo: Infimum is no minimum.");
    }
    // Now the upper bound is excluded, and in the second interval rather than the first, so both
    // ends and both members are covered. Only the exception's type is checked.
    const tt::Jpeg_options open_high({}, I::closed(1, 1), I(1, true, 3, false));
    EXPECT_THROW(open_high.to_soap(soap), keldo::Interval_exception);
}

// A client that reads only the plain member still reaches the extended options, because after
// conversion both members point to one object.
TEST(Value_types, client_options_share_the_extension_objects_of_their_encoding)
{
    keldo::test::Test_soap soap;
    auto* options = encoder_options()->to_soap(soap);
    const tt::Video_encoder_configuration_options converted(*options);
    // Stops the test before the pointers are followed below.
    ASSERT_TRUE(converted.extension && converted.extension->h264);
    // This compares addresses, not contents: equal but separate options would fail.
    EXPECT_EQ(converted.h264, converted.extension->h264);
    EXPECT_EQ(converted.extension->h264->bitrate_range, I::closed(500, 8000));
    EXPECT_EQ(converted.jpeg, converted.extension->jpeg);

    // JPEG in the extension but no plain JPEG element: the member stays empty.
    options->JPEG = nullptr;
    // The same gSOAP object is converted again after its plain JPEG element was taken away. A
    // filled member would claim a plain element the device never sent, so the options stay
    // reachable through the extension alone.
    const tt::Video_encoder_configuration_options no_plain(*options);
    EXPECT_EQ(no_plain.jpeg, nullptr);
    EXPECT_NE(no_plain.extension->jpeg, nullptr);
}

// Absent parts must stay null or without a value after conversion, so that a caller can tell "not
// sent" from false.
TEST(Value_types, a_device_profile_without_ptz_or_fixed_leaves_them_empty)
{
    keldo::test::Test_soap soap;
    const tt::Profile device("Main", nullptr, nullptr, h264_configuration(25, 25, 1), nullptr, nullptr, "P_1",
                             std::nullopt);
    // Goes through gSOAP's objects only, without XML, and uses the constructor that a client uses
    // for a device's answer.
    const tt::Profile converted(*device.to_soap(soap));
    // A profile read from a device does not count the uses of its configurations itself, so the
    // managed count below has to be zero.
    EXPECT_FALSE(converted.manages_use_counts());
    EXPECT_EQ(converted.ptz_configuration(), nullptr);
    EXPECT_FALSE(converted.fixed().has_value());
    // The encoder configuration is the one part that was set. It is asserted because the next line
    // follows the pointer.
    ASSERT_NE(converted.video_encoder_configuration(), nullptr);
    EXPECT_EQ(converted.video_encoder_configuration()->use_count_managed, 0);
}

} // namespace
