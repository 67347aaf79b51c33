// Which packets of a compressed video stream the following ones refer to:
// dropping a packet of an inter-coded stream other than up to a key frame
// leaves the decoder with a broken reference chain.
#pragma once

#include "keldo/pb/container/v1/data/Data.pb.h"

#include <string>

namespace keldo::ext::qt::media
{

// H.264, HEVC, MPEG-4 part 2 and MPEG-2 video, by the entry's codec id.
bool is_inter_coded(const keldo::pb::container::v1::data::Data& data);

// The entry's IsKeyFrame when it is set, else what the bytes say: an IDR
// picture (H.264), an intra random access picture (HEVC), an I-VOP (MPEG-4)
// or an I picture (MPEG-2) in Annex B / start-code form. Bytes without any
// start code count as a key frame (nothing can be said about them).
bool is_key_frame(const keldo::pb::container::v1::data::Data& data);

} // namespace keldo::ext::qt::media
