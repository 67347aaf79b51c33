// The data-processing policy of a codec component (the JPEG, GPU JPEG and
// Ladybug coders) applied to one container message: clone makes a new
// container of the coded items, replace codes the items in place, append
// adds the coded items after those that came; the component says how one
// item is coded.
#pragma once

#include "keldo/cmp/builtin/frame_buffer_pool.h"
#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/metadata_copy.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <memory>
#include <string>

namespace keldo::cmp::msg
{

// The base of a codec that the policy functions below drive. A codec adds:
//   std::optional<Result> code(const Data& item)   none when the item fails (the codec logs why);
//   void add(const Data& item, Result& coded, Data& added, Data_processing_policy policy)
//                                                  the new item of clone and append;
//   void change(Data& item, Result& coded)         the item replaced in place;
//   std::string source_id()                        the component's, for the containers it marks;
//   bool send_new(std::shared_ptr<Base_type_safe>) clone's container out;
//   bool pass_on(const Component::Input_message& input, const Component::Input_message& changed)
//                                                  the changed input out (replace, append): the input
//                                                  itself or its copy (Own_container);
// and hides what it does otherwise than these defaults.
template <typename Coded> struct Item_codec
{
    using Data = keldo::pb::container::v1::data::Data;
    using Result = Coded;

    // An item that the codec does not take is kept as it came (clone copies it).
    bool takes(const Data&) const { return true; }
    // An item that fails is left out (clone, append) or left as it is
    // (replace); with this set, the whole message fails at the first one.
    static constexpr bool failure_fails_message = false;
    // Replace marks the container with the component's source id.
    static constexpr bool replace_marks_source = false;
    // What replace does with an item that failed.
    void failed_in_place(Data&) {}
};

// The codec over the items of source, each kept, coded or left out as the
// policy says: clone copies an item that the codec does not take into target
// and adds what it made of the others there, replace codes each in place
// (source and target are one container), append adds what it made after the
// items that came (the same). False when the message fails.
// Replace hands the bytes that an item held back to the pool they came
// from, when one is given: what the codec puts in their place would free
// them, and the next frame would be filled into a fresh mapping.
template <Data_processing_policy Policy, typename Codec, typename Source>
bool code_items(Source& source, keldo::pb::container::v1::BaseType& target, Codec& codec,
                builtin::Frame_buffer_pool* pool = nullptr)
{
    const int present = source.data_size();
    for (int i = 0; i < present; ++i)
    {
        // The items of a container stay where they are as it grows.
        auto& item = [&]() -> auto&
        {
            if constexpr (Policy == Data_processing_policy::replace)
                return *target.mutable_data(i);
            else
                return source.data(i);
        }();
        if (!codec.takes(item))
        {
            if constexpr (Policy == Data_processing_policy::clone)
                *target.add_data() = item;
            continue;
        }
        auto coded = codec.code(item);
        if (!coded)
        {
            if constexpr (Codec::failure_fails_message)
                return false;
            if constexpr (Policy == Data_processing_policy::replace)
                codec.failed_in_place(item);
            continue;
        }
        if constexpr (Policy == Data_processing_policy::replace)
        {
            std::string replaced;
            if (pool)
                replaced.swap(*item.mutable_buffer());
            codec.change(item, *coded);
            if (pool)
                pool->give_back(std::move(replaced));
        }
        else
            codec.add(item, *coded, *target.add_data(), Policy);
    }
    return true;
}

// A new container with the input's parts and the component's source id,
// holding each item that the codec does not take as it came and what it
// made of the others; null when the message fails.
template <typename Codec>
std::shared_ptr<Base_type_safe> cloned_items(const Base_type_safe_message& message, Codec& codec)
{
    const auto input = message.get_base_type_safe()->read();
    std::shared_ptr<Base_type_safe> copy = make_shared_base_type_copy(*input);
    {
        auto output = copy->write();
        output->set_sourceid(codec.source_id());
        if (!code_items<Data_processing_policy::clone>(*input, *output, codec))
            return nullptr;
    }
    return copy;
}

// Each item that the codec takes coded in place, in the container that the
// receiver owns (the input's own or a copy); false when the message fails.
template <typename Codec> bool replaced_items(const Own_container& own, Codec& codec)
{
    auto base = own.write();
    if constexpr (Codec::replace_marks_source)
        base->set_sourceid(codec.source_id());
    return code_items<Data_processing_policy::replace>(*base, *base, codec, own.buffer_pool());
}

// What the codec makes of each item that came, added after them; false when
// the message fails.
template <typename Codec> bool appended_items(const Own_container& own, Codec& codec)
{
    auto base = own.write();
    return code_items<Data_processing_policy::append>(*base, *base, codec);
}

// The container message coded as the policy's storage text says: clone's
// new container goes out through the codec's send_new, the changed input
// (its own container or a copy, as Own_container decides) through its
// pass_on. The property's choices are the three texts (another one
// throws as it is read), so nothing else is met.
template <typename Codec>
bool apply_data_processing_policy(const std::string& policy, const Component::Input_message& message,
                                  Codec& codec)
{
    const auto value = static_cast<Data_processing_policy>(
        prop::data_processing_policy_enum_info().value_from_storage_string(policy));
    switch (value)
    {
    case Data_processing_policy::clone:
    {
        auto copy = cloned_items(*message_cast<Base_type_safe_message>(message), codec);
        return copy && codec.send_new(std::move(copy));
    }
    case Data_processing_policy::replace:
    {
        const Own_container own(message);
        return replaced_items(own, codec) && codec.pass_on(message, own.message());
    }
    case Data_processing_policy::append:
    {
        const Own_container own(message);
        return appended_items(own, codec) && codec.pass_on(message, own.message());
    }
    }
    return false;
}

} // namespace keldo::cmp::msg
