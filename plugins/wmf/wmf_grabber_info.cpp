/*
 * Describes the grabber to the host: its type id, pipes, texts, keywords and icon, built on the
 * first call and shared by later ones. The type id comes from the same function that the
 * discoverer uses for its entries, so the two cannot drift apart.
 */
#include "wmf_grabber_info.h"

#include "wmf_grabber_properties.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/message.h"

namespace keldo::cmp::plg::wmf
{
namespace
{

const char* icon_svg()
{
    // Adjacent literals join without a separator, so the space that ends the first one keeps the
    // height and viewBox attributes apart.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30.48\" height=\"39.84\" "
           "viewBox=\"0 0 30.48 39.84\"><title>wmf_grabber</title>"
           "<rect x=\"3\" y=\"4\" width=\"24.48\" height=\"26\" rx=\"4\" fill=\"#3a3a3a\"/>"
           "<circle cx=\"15.24\" cy=\"17\" r=\"7.5\" fill=\"#2f6fb0\"/>"
           "<circle cx=\"15.24\" cy=\"17\" r=\"3.5\" fill=\"#9fc6ef\"/>"
           "<rect x=\"11\" y=\"30\" width=\"8.48\" height=\"6\" fill=\"#3a3a3a\"/>"
           "<rect x=\"6\" y=\"36\" width=\"18.48\" height=\"2.5\" rx=\"1\" fill=\"#3a3a3a\"/></svg>";
}

} // namespace

const Component_info& wmf_grabber_component_info()
{
    // A function-local static is initialised once, even with concurrent first calls, so the
    // returned reference stays valid afterwards.
    static const Component_info info(
        wmf_grabber_type_name(),
        builtin::make_pipes({{"dummy",
                              {message_type::empty()},
                              "Dummy",
                              "Useful in combination with the ONVIF Camera component."}}),
        builtin::make_pipes({{"output", {message_type::base_type_safe()}, "Output", "Video messages."}}),
        message_processing_policy::Concurrent, "Media Foundation Grabber",
        "The Media Foundation Grabber captures video from a by Windows recognized camera device.",
        {Component_keyword::discovery_only(), Component_keyword::video()}, icon_svg());
    return info;
}

} // namespace keldo::cmp::plg::wmf
