// A component type's description shared between readers: a private copy
// behind a reader/writer lock, replaced as a whole, never edited in place.
#pragma once

#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"
#include "keldo/reader_writer_safe.h"

namespace keldo::pb
{

using Component_description_safe = Reader_writer_safe<controlmessages::v1::PipelineComponentPlugin>;

} // namespace keldo::pb
