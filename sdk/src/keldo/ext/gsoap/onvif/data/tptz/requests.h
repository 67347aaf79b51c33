// Requests of the ONVIF PTZ service (schema tptz) that travel as values: a
// continuous move and a stop, built by a client or from a server's request.
#pragma once

#include "keldo/ext/gsoap/onvif/data/tt/ptz.h"

#include <cstdint>
#include <optional>
#include <string>

class _tptz__ContinuousMove;
class _tptz__Stop;
struct soap;

namespace keldo::ext::gsoap::onvif::data::tptz
{

struct Continuous_move
{
    Continuous_move(std::string profile_token, tt::Ptz_speed velocity, std::optional<std::int64_t> timeout)
        : profile_token(std::move(profile_token)), velocity(std::move(velocity)), timeout(timeout)
    {
    }
    // Requires tptz:Velocity.
    explicit Continuous_move(const _tptz__ContinuousMove& soap);
    // A request in the call's context; Timeout only when set.
    _tptz__ContinuousMove* to_soap(struct soap* soap) const;

    std::string profile_token;
    tt::Ptz_speed velocity;
    // Nanoseconds.
    std::optional<std::int64_t> timeout;
};

struct Stop
{
    Stop(std::string profile_token, std::optional<bool> pan_tilt, std::optional<bool> zoom)
        : profile_token(std::move(profile_token)), pan_tilt(pan_tilt), zoom(zoom)
    {
    }
    explicit Stop(const _tptz__Stop& soap);
    // A request in the call's context; PanTilt and Zoom only when set.
    _tptz__Stop* to_soap(struct soap* soap) const;

    std::string profile_token;
    std::optional<bool> pan_tilt;
    std::optional<bool> zoom;
};

} // namespace keldo::ext::gsoap::onvif::data::tptz
