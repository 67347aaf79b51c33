// Names the protobuf extensions that reflection over container and control
// messages must know, so that a library calling this carries their
// registrations. All generated code lives in the one shared keldo_pb, so the
// registrations are present anyway; libraries call it where they walk a
// schema by reflection, to say so and to keep that true if the code moves.
#pragma once

namespace keldo::pb
{

// No arguments, no result, no effect; any thread, any number of times.
void ensure_protobuf_extensions_linked();

} // namespace keldo::pb
