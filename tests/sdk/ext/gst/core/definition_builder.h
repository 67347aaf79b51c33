// Writes nodes, pads and elements into a shared pipeline definition as the
// element and pad components do, for the tests of the model, the passes and
// the pipeline.
#pragma once

#include "keldo/ext/gst/core/factory.h"
#include "keldo/ext/gst/core/gst_pipeline_config.h"
#include "keldo/ext/gst/core/pipeline_definition.h"

#include "support/component/gst_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace keldo::test
{

namespace gst_core = keldo::ext::gst::core::pipeline;

class Definition_builder
{
  public:
    explicit Definition_builder(gst_core::Gst_pipeline_config& config)
        : config_(config), definition_(config.definition)
    {
    }

    void root(const std::string& name)
    {
        definition_.add_node(name);
        definition_.modify_node(name,
                                [](gst_core::Node_info& node) { node.kind = gst_core::Node_kind::root; });
    }

    // An element component: its node and its element made by the factory.
    GstElement* element(const std::string& name, const std::string& upstream, const std::string& path)
    {
        definition_.add_node(name);
        definition_.modify_node(name,
                                [&](gst_core::Node_info& node)
                                {
                                    node.upstream = upstream;
                                    node.gst_path = path;
                                    node.kind = gst_core::Node_kind::element;
                                });
        keldo::ext::gst::Retain_ptr<GstElement> made;
        EXPECT_TRUE(gst_core::Factory::create(config_, name, path, definition_.errors, made)) << path;
        GstElement* raw = made.get();
        if (made)
            definition_.elements.insert_or_assign(name, gst_core::Element_info(std::move(made)));
        return raw;
    }

    // A pad component: its node and its pad.
    void pad(const std::string& key, const std::string& upstream, const std::string& element,
             const std::string& path, const std::string& pad_name, GstPadPresence presence,
             GstPadDirection direction, bool add_queue = false)
    {
        definition_.add_node(key);
        definition_.modify_node(key,
                                [&](gst_core::Node_info& node)
                                {
                                    node.upstream = upstream;
                                    node.kind = gst_core::Node_kind::pad;
                                });
        definition_.add_pad(key);
        definition_.modify_pad(key,
                               [&](gst_core::Pad_info& pad)
                               {
                                   pad.path = path;
                                   pad.pad_name = pad_name;
                                   pad.presence = presence;
                                   pad.direction = direction;
                                   pad.element = element;
                                   pad.add_queue = add_queue;
                                   gst_core::Pipeline_definition::update_path(pad);
                               });
    }

  private:
    gst_core::Gst_pipeline_config& config_;
    gst_core::Pipeline_definition& definition_;
};

} // namespace keldo::test
