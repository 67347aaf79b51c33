// The Code Block component: a pipeline component whose processing is done by
// a user's shared library, opened anew at every initialize.
#pragma once

#include "code_block_library_folders.h"
#include "code_block_library_instance.h"

#include "keldo/cmp/component.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/cmp/simple_property_container.h"

#include <memory>
#include <string>

namespace keldo::xtn::code
{

// Tags naming the component's own properties in log lines.
struct Code_block_shared_library_path
{
};
struct Code_block_key_value_pairs
{
};

const std::string& code_block_type_name();
const cmp::Component_info& code_block_component_info();

// The four properties with their defaults, the library path given (the
// discoverer's ready-made Code Block).
void add_code_block_properties(cmp::Property_container& container, const std::string& library_path);

class Code_block_component : public cmp::Component
{
  public:
    // Its library loads only from the folders.
    Code_block_component(const cmp::Property_id_to_value_map* values,
                         std::shared_ptr<const Code_block_library_folders> folders);
    ~Code_block_component() override;

    const cmp::Component_info& get_component_info() const override { return code_block_component_info(); }

  protected:
    bool initialize(const cmp::Component_context& context) override;
    bool start() override;
    bool stop() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    // The library file to load, inside the folders; throws
    // Code_block_shared_library_refused (after its Error line) otherwise.
    std::string library_file(const std::filesystem::path& library) const;

    std::shared_ptr<const Code_block_library_folders> folders_;
    std::unique_ptr<Code_block_library_instance> instance_;
};

} // namespace keldo::xtn::code
