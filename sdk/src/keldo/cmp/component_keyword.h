// Keywords by which clients group component types, and the standard ones.
#pragma once

#include "keldo/message_text.h"

#include <string>

namespace keldo::cmp
{

class Component_keyword
{
  public:
    Component_keyword(std::string id, Message_text display_name)
        : id_(std::move(id)), display_name_(std::move(display_name))
    {
    }

    const std::string& id() const { return id_; }
    const Message_text& display_name() const { return display_name_; }

    static const Component_keyword& control();
    static const Component_keyword& debug();
    static const Component_keyword& file_system();
    static const Component_keyword& fourcc();
    static const Component_keyword& network();
    static const Component_keyword& ptz();
    static const Component_keyword& rpc();
    static const Component_keyword& sensor();
    static const Component_keyword& shared_memory();
    static const Component_keyword& video();
    // Marks a component type that stands only for discovered devices: clients
    // offer its devices, not the type itself.
    static const Component_keyword& discovery_only();

  private:
    std::string id_;
    Message_text display_name_;
};

} // namespace keldo::cmp
