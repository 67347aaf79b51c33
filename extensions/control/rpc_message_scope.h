// What the requests of one RPC message to a control runnable share while
// the thread that answers them handles it: the deadline of all their writes,
// and the bound of the bytes their reads put into the one answer.
#pragma once

#include "keldo/util/file_bytes.h"
#include "keldo/util/replace_file.h"

#include <utility>

namespace keldo::xtn::control
{

struct Rpc_message_shares
{
    const util::Write_deadline deadline;
    util::Answer_file_reads reads;
};

// Per thread, since messages for a runnable may be answered on several
// threads at once; null outside a scope.
inline thread_local Rpc_message_shares* rpc_message_shares = nullptr;

// The thread's message shares while it lives.
class Rpc_message_scope
{
  public:
    Rpc_message_scope() : outer_(std::exchange(rpc_message_shares, &shares_)) {}
    ~Rpc_message_scope() { rpc_message_shares = outer_; }
    Rpc_message_scope(const Rpc_message_scope&) = delete;
    Rpc_message_scope& operator=(const Rpc_message_scope&) = delete;

  private:
    Rpc_message_shares shares_;
    Rpc_message_shares* const outer_;
};

} // namespace keldo::xtn::control
