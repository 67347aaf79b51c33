#include "keldo/pb/protobuf_extensions.h"

#include "keldo/pb/container/v1/commands/Command.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/commands/SerialCommand.pb.h"
#include "keldo/pb/container/v1/coordinates/Coordinate.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"


namespace keldo::pb
{

namespace
{
// Written once by the call below and never read.
volatile bool extensions_found = false;
} // namespace

void ensure_protobuf_extensions_linked()
{
    namespace cmd = keldo::pb::container::v1::commands;
    namespace crd = keldo::pb::container::v1::coordinates;
    namespace dat = keldo::pb::container::v1::data;
    namespace ctl = keldo::pb::controlmessages::v1;

    // The messages are new and empty: no test succeeds and nothing is
    // printed; each identifier is named so that its registration comes along.
    bool found = false;
    const cmd::Command command;
    found |= command.HasExtension(cmd::PTZ::ptzCommand) || command.HasExtension(cmd::SerialCommand::command);
    const crd::Coordinate coordinate;
    found |= coordinate.HasExtension(crd::Geographic::coordinate) ||
             coordinate.HasExtension(crd::Time::coordinate);
    const dat::CodecProperties codec;
    found |= codec.HasExtension(dat::LadybugCodecProperties::LadybugProperties);
    const dat::MediaCodecProperties media;
    found |= media.HasExtension(dat::VideoCodecProperties::VideoProperties) ||
             media.HasExtension(dat::AudioCodecProperties::AudioProperties);
    const ctl::MessageBase message;
    if (message.has_request())
        found |= message.request().HasExtension(ctl::RPCRequestMessage::RPCRequest);
    if (message.has_response())
        found |= message.response().HasExtension(ctl::RPCResponseMessage::RPCResponse);
    // Kept, so that the calls above are not left out.
    extensions_found = found;
}

} // namespace keldo::pb
