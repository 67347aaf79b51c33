// What the three legacy table readers share: a table accessor opened at
// start (its connection and its one prepared statement) and replaced by the
// next start, and the answer to a message: a copy of it, with the reader's
// answer added, sent on "output" as a message derived from it.
#pragma once

#include "keldo/cmp/leg/db/database_message.h"
#include "keldo/cmp/plg/leg/db/database_component_implementation.h"

#include <memory>
#include <string>

namespace keldo::cmp::plg::leg::db
{

// Table: constructed from the connection parameters.
template <typename Table> class Table_reader : public Database_component_implementation
{
  public:
    using Database_component_implementation::Database_component_implementation;

    // The new connection is open before the previous one closes.
    bool start() override
    {
        auto table = std::make_unique<Table>(connection_parameters());
        table_ = std::move(table);
        return true;
    }

    bool stop() override
    {
        table_.reset();
        return true;
    }

    // Another message type throws keldo::Bad_down_cast; a failed query
    // leaves by its exception and nothing is sent.
    bool process_message_exclusive(const std::string& input_pipe, const Input_message& message,
                                   const Delivery_record&) override
    {
        const auto input = message_cast<cmp::leg::db::Database_message>(message);
        auto copy = std::make_unique<cmp::leg::db::Database_message>(*input);
        if (!table_)
            throw Invalid_pointer();
        answer(*table_, *copy);
        return send_derived(input_pipe, message, std::move(copy), "output");
    }

  protected:
    // Adds the reader's answer to the copy.
    virtual void answer(Table& table, cmp::leg::db::Database_message& copy) = 0;

  private:
    std::unique_ptr<Table> table_;
};

} // namespace keldo::cmp::plg::leg::db
