// A pipeline of the build's plugins in the synchronous scheduler engine, fed
// through its named input pipes, with the outputs of its components recorded.
#pragma once

#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"
#include "keldo/sch/scheduler_pipe.h"

#include "support/component/component_outputs.h"
#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

// The constructor only builds the graph. A test then checks built(), calls initialize() and
// start() on engine(), and asks outputs() for a recorder before it sends the messages it wants to
// see.
class Basic_pipeline
{
  public:
    // inputs: the names of the pipeline's input pipes (ids 1, 2, ...) that
    // the test feeds; body: the components and connections.
    Basic_pipeline(const std::vector<std::string>& inputs, const std::string& body)
    {
        pool_ = keldo::ext::bst::asio::Io_service_context::instance();
        const auto components = keldo::cmp::man::Component_manager::instance();
        components->set_plugin_search(keldo::cmp::man::search_plugin_path);
        components->load_plugins({KELDO_TEST_PLUGIN_DIR});
        std::string text;
        // Pipe ids follow the position in inputs, from 1: {"d", "m", "n"} gives pipes 1, 2 and 3.
        // The body has to use these numbers in its connections.
        for (std::size_t i = 0; i < inputs.size(); ++i)
            text += input_pipe(static_cast<int>(i + 1), inputs[i]);
        engine_ = keldo::sch::make_scheduler_engine(parse_pipeline(v2_pipeline(text + body)), true, nullptr,
                                                    keldo::po::Enable_option::off,
                                                    boost::posix_time::seconds(5), 10, {});
        // A failed build leaves engine_ null and sources_ empty. Tests must check built() first,
        // since engine() and instance() dereference the pointer.
        if (!engine_)
            return;
        for (const auto& name : inputs)
        {
            // The signal is created inside the map. std::map does not move its elements, so this
            // reference stays valid while later names are added.
            auto& signal = sources_[name];
            EXPECT_TRUE(engine_->data().pipe(*engine_->data().pipe_index(name))->attach_source(signal));
        }
    }

    ~Basic_pipeline()
    {
        // The recorders go first, while the engine and the components they were made from still
        // exist.
        outputs_.clear();
        if (engine_)
            engine_->stop();
    }

    bool built() const { return engine_ != nullptr; }
    keldo::sch::Scheduler_engine& engine() { return *engine_; }

    cmp::Component& instance(const std::string& name)
    {
        // The name must be one that the body gives to a component, because the index found is
        // dereferenced directly.
        return *engine_->data().component(*engine_->data().component_index(name));
    }
    // Records the component's outputs from now on.
    Component_outputs& outputs(const std::string& name)
    {
        // The first request creates the recorder; later ones return the same recorder with what it
        // holds so far, so a test that wants a fresh start calls clear().
        auto& slot = outputs_[name];
        if (!slot)
            slot = std::make_unique<Component_outputs>(instance(name));
        return *slot;
    }

    void send(const std::string& input, const cmp::Component::Input_message& message)
    {
        // at() throws for a name that was not among the inputs, where operator[] would add a
        // signal attached to nothing.
        sources_.at(input)(message);
    }

  private:
    // Declared before engine_, so it is destroyed after it.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_;
    std::shared_ptr<keldo::sch::Scheduler_engine> engine_;
    std::map<std::string, keldo::sch::Scheduler_pipe::Source_signal> sources_;
    std::map<std::string, std::unique_ptr<Component_outputs>> outputs_;
};

} // namespace keldo::test
