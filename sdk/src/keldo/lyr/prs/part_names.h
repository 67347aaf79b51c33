// The fixed names of the presentation layer's parts (the name each registers
// on the router, the sender of its log messages and its trace label) and the
// vocabulary of the control part's remote procedure calls.
#pragma once

#include <array>

namespace keldo::lyr::prs
{

namespace part_names
{
inline constexpr char endpoint[] = "keldo::prs::endpoint";
inline constexpr char gateway[] = "keldo::prs::gateway";
// The gateway's trace messages about what it sends to a system's message layer.
inline constexpr char message_layer[] = "keldo::msg::layer";
inline constexpr char linker[] = "keldo::prs::linker";
inline constexpr char dynamic_linker[] = "keldo::prs::dynamic_linker";
inline constexpr char message_sampler[] = "keldo::prs::msgsampler";
inline constexpr char presentation[] = "keldo::prs::presentation";
inline constexpr char presentation_request_handler[] = "keldo::prs::presentation_request_handler";
// The control part and its remote-procedure-call manager.
inline constexpr char control[] = "keldo::prs::control";
inline constexpr char layer[] = "keldo::prs::layer";
inline constexpr char logging[] = "keldo::prs::logging";
inline constexpr char playback[] = "keldo::prs::playback";
inline constexpr char settings[] = "keldo::prs::settings";
inline constexpr char transformer[] = "keldo::prs::transformer";
} // namespace part_names

// Properties and methods of the control part's remote procedure calls.
namespace control_vocabulary
{
inline constexpr char action[] = "action";
inline constexpr char add_playback_path[] = "add_playback_path";
inline constexpr char playback_time[] = "playback_time";
inline constexpr char playback_times_list[] = "playback_times_list";
inline constexpr char add_playback_time_msec[] = "add_playback_time_msec";
inline constexpr char playback_speed[] = "playback_speed";
inline constexpr char stream_mode[] = "stream_mode";
inline constexpr char mute_category[] = "mute_category";
inline constexpr char unmute_category[] = "unmute_category";
inline constexpr char link_documents[] = "link_documents";

// The choices of "action", in their order; each is also a method of its own.
inline constexpr std::array<const char*, 6> action_words = {
    "reset", "graph", "log-graph", "log-documents", "get-stream-info", "log-mute-states"};
} // namespace control_vocabulary

} // namespace keldo::lyr::prs
