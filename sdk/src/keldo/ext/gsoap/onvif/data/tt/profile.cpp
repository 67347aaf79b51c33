/*
 * Converts a media profile between gSOAP's tt__Profile and the shared configuration objects it
 * refers to, and ties the use counts of those configurations to the profile's lifetime. A profile
 * built from separate parts adds one use per configuration it holds and its destructor takes them
 * back, while construction from a tt__Profile and the later destruction leave the counts alone.
 * The setters go through replace, which moves a use from the old configuration to the new one.
 */
#include "keldo/ext/gsoap/onvif/data/tt/profile.h"

#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::tt
{

namespace
{
// Only the sign of delta matters: 1 adds one use and -1 removes one, and 2 would still add just
// one. Zero would take the remove branch, so callers pass 1 or -1.
void change_use(Configuration_entity* configuration, int delta)
{
    // Slots may be empty, for example in a profile without PTZ, and then there is nothing to
    // count.
    if (!configuration)
        return;
    if (delta > 0)
        configuration->add_use();
    else
        configuration->remove_use();
}
} // namespace

Profile::Profile(std::string name, std::shared_ptr<Video_source_configuration> video_source,
                 std::shared_ptr<Audio_source_configuration> audio_source,
                 std::shared_ptr<Video_encoder_configuration> video_encoder,
                 std::shared_ptr<Ptz_configuration> ptz, std::shared_ptr<Metadata_configuration> metadata,
                 std::string token, std::optional<bool> fixed)
    : manages_use_counts_(true), name_(std::move(name)), video_source_(std::move(video_source)),
      audio_source_(std::move(audio_source)), video_encoder_(std::move(video_encoder)), ptz_(std::move(ptz)),
      metadata_(std::move(metadata)), token_(std::move(token)), fixed_(fixed)
{
    // Works on the members, since the pointer parameters were moved from in the initialiser list
    // and are empty by now.
    add_uses(1);
}

Profile::Profile(const tt__Profile& soap)
    : manages_use_counts_(false), name_(soap.Name),
      video_source_(shared_from_soap<Video_source_configuration>(soap.VideoSourceConfiguration)),
      audio_source_(shared_from_soap<Audio_source_configuration>(soap.AudioSourceConfiguration)),
      video_encoder_(shared_from_soap<Video_encoder_configuration>(soap.VideoEncoderConfiguration)),
      ptz_(shared_from_soap<Ptz_configuration>(soap.PTZConfiguration)),
      metadata_(shared_from_soap<Metadata_configuration>(soap.MetadataConfiguration)), token_(soap.token),
      fixed_(optional_from_soap(soap.fixed))
{
}

Profile::~Profile()
{
    if (manages_use_counts_)
        add_uses(-1);
}

void Profile::add_uses(int delta)
{
    change_use(video_source_.get(), delta);
    change_use(audio_source_.get(), delta);
    change_use(video_encoder_.get(), delta);
    change_use(ptz_.get(), delta);
    change_use(metadata_.get(), delta);
}

template <typename C> void Profile::replace(std::shared_ptr<C>& slot, std::shared_ptr<C> configuration)
{
    // The slot is overwritten last because the old configuration must still be alive for its
    // remove_use. Setting the same object again makes one remove and one add; an empty argument
    // only releases the old one.
    change_use(slot.get(), -1);
    change_use(configuration.get(), 1);
    slot = std::move(configuration);
}

void Profile::set_audio_source_configuration(std::shared_ptr<Audio_source_configuration> configuration)
{
    replace(audio_source_, std::move(configuration));
}

void Profile::set_video_encoder_configuration(std::shared_ptr<Video_encoder_configuration> configuration)
{
    replace(video_encoder_, std::move(configuration));
}

void Profile::set_ptz_configuration(std::shared_ptr<Ptz_configuration> configuration)
{
    replace(ptz_, std::move(configuration));
}

void Profile::set_metadata_configuration(std::shared_ptr<Metadata_configuration> configuration)
{
    replace(metadata_, std::move(configuration));
}

tt__Profile* Profile::to_soap(struct soap* soap) const
{
    // The object belongs to the soap context, which frees it on cleanup, so callers must not
    // delete it.
    auto* r = soap_new_tt__Profile(soap);
    r->Name = name_;
    r->VideoSourceConfiguration = shared_to_soap(soap, video_source_);
    r->AudioSourceConfiguration = shared_to_soap(soap, audio_source_);
    r->VideoEncoderConfiguration = shared_to_soap(soap, video_encoder_);
    r->PTZConfiguration = shared_to_soap(soap, ptz_);
    r->MetadataConfiguration = shared_to_soap(soap, metadata_);
    r->token = token_;
    r->fixed = optional_to_soap(soap, fixed_);
    return r;
}

} // namespace keldo::ext::gsoap::onvif::data::tt
