// The container that the Ladybug Grabber sends for one grabbed frame.
#pragma once

#include "keldo/ext/pgr/image.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp::plg::pgr::grabber
{

// The texts between every ',' and ';', empty ones kept, nothing trimmed.
std::vector<std::string> split_stream_indices(const std::string& text);

// Three times on the container (UTC, the camera's cycle time, and the cycle
// time with its cycle length), one item with the frame, its six stream
// indices (the defaults "1" to "6", with a Warning, unless the text has six),
// its UTC and sequence count and the Ladybug codec description. Values outside
// the data-format, resolution or stippled-format tables throw std::out_of_range.
std::shared_ptr<keldo::pb::container::v1::BaseType> frame_message(const std::string& instance_id,
                                                                  const std::string& stream_index,
                                                                  std::optional<float> frame_rate,
                                                                  const ext::pgr::Image& image);

} // namespace keldo::cmp::plg::pgr::grabber
