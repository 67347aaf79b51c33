// An ONVIF media profile (schema tt:Profile): its configurations and, for a
// profile that the device makes, the use counts it holds on them.
#pragma once

#include "keldo/ext/gsoap/onvif/data/tt/media.h"
#include "keldo/ext/gsoap/onvif/data/tt/ptz.h"

#include <memory>
#include <optional>
#include <string>

class tt__Profile;

namespace keldo::ext::gsoap::onvif::data::tt
{

class Profile
{
  public:
    // A profile made by the device: it adds one use to each configuration it
    // holds and removes it again when it is destroyed or a setter replaces
    // the configuration.
    Profile(std::string name, std::shared_ptr<Video_source_configuration> video_source,
            std::shared_ptr<Audio_source_configuration> audio_source,
            std::shared_ptr<Video_encoder_configuration> video_encoder,
            std::shared_ptr<Ptz_configuration> ptz, std::shared_ptr<Metadata_configuration> metadata,
            std::string token, std::optional<bool> fixed);
    // A profile of a device's answer: use counts are not managed.
    explicit Profile(const tt__Profile& soap);
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    tt__Profile* to_soap(struct soap* soap) const;

    void set_audio_source_configuration(std::shared_ptr<Audio_source_configuration> configuration);
    void set_video_encoder_configuration(std::shared_ptr<Video_encoder_configuration> configuration);
    void set_ptz_configuration(std::shared_ptr<Ptz_configuration> configuration);
    void set_metadata_configuration(std::shared_ptr<Metadata_configuration> configuration);

    bool manages_use_counts() const { return manages_use_counts_; }
    const std::string& name() const { return name_; }
    const std::shared_ptr<Video_source_configuration>& video_source_configuration() const
    {
        return video_source_;
    }
    const std::shared_ptr<Audio_source_configuration>& audio_source_configuration() const
    {
        return audio_source_;
    }
    const std::shared_ptr<Video_encoder_configuration>& video_encoder_configuration() const
    {
        return video_encoder_;
    }
    const std::shared_ptr<Ptz_configuration>& ptz_configuration() const { return ptz_; }
    const std::shared_ptr<Metadata_configuration>& metadata_configuration() const { return metadata_; }
    const std::string& token() const { return token_; }
    const std::optional<bool>& fixed() const { return fixed_; }

  private:
    template <typename C> void replace(std::shared_ptr<C>& slot, std::shared_ptr<C> configuration);
    void add_uses(int delta);

    bool manages_use_counts_;
    std::string name_;
    std::shared_ptr<Video_source_configuration> video_source_;
    std::shared_ptr<Audio_source_configuration> audio_source_;
    std::shared_ptr<Video_encoder_configuration> video_encoder_;
    std::shared_ptr<Ptz_configuration> ptz_;
    std::shared_ptr<Metadata_configuration> metadata_;
    std::string token_;
    std::optional<bool> fixed_;
};

} // namespace keldo::ext::gsoap::onvif::data::tt
