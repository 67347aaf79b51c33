/*
 * Opens the encrypted messages of an endpoint and emits them restored to the sinks. The
 * constructor gives the adapter's document contents derived from the endpoint's, and start uses
 * the hardware id and name in it to find a private key file and build a decryptor. From then on
 * push feeds each message to that decryptor, whose output slot emits the result. Without a
 * successful start, push drops what it gets; it never looks for a key itself, so a key file added
 * later needs the set-up to run again.
 */
#include "keldo/lyr/prs/runnable/encrypted_source_adapter.h"

#include "keldo/cmp/msg/base_type_holder.h"
#include "keldo/exception.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/message_text.h"
#include "keldo/util/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace keldo::lyr::prs::runnable
{

namespace
{
namespace fs = std::filesystem;
namespace crypto = ext::openssl::crypto;

const std::string keys_option = "encryption-keys";
const std::string sender_name = "Encrypted Source Adapter";

// Names from the remote system become one folder or file name each, never a
// way up or across the key folder.
bool single_component(const std::string& name)
{
    // A slash would add path levels, as in "../other", and a null character would end the path
    // early in system calls.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}
} // namespace

Encrypted_source_adapter::Encrypted_source_adapter(const Entry& entry,
                                                   const std::shared_ptr<Adapter>& endpoint_adapter,
                                                   std::shared_ptr<msg::Message_router> router)
    : entry_(entry), router_(std::move(router))
{
    if (!endpoint_adapter || !router_)
        throw Invalid_pointer();
    // The own id, before the document exchange takes "ids.id" away: each
    // encrypted source stays a source of its own for the sinks it feeds.
    id_ = get_optional(*document()->read(), Document_key::ids_id).value_or("Pipe_source_adapter::unkwown id");

    const Document endpoint_document = endpoint_adapter->document();
    linked_document_ = endpoint_document;
    const Document derived = derive(endpoint_document, document());
    {
        // The derived contents are swapped into the existing document, so those who hold it see
        // them without needing a new pointer. The endpoint's id is erased first, so that it does
        // not come along.
        auto derived_tree = derived->write();
        erase(*derived_tree, Document_key::ids_id);
        auto own_tree = document()->write();
        own_tree->swap(*derived_tree);
    }
}

bool Encrypted_source_adapter::has_decryptor() const
{
    const std::lock_guard<std::mutex> lock(decryptor_mutex_);
    return decryptor_ != nullptr;
}

std::optional<fs::path> Encrypted_source_adapter::find_private_key_file() const
{
    std::optional<std::string> hardware;
    std::optional<std::string> name;
    {
        // Both values are copied out in this scope, so the document is not locked during the file
        // lookups below.
        const auto tree = document_handle()->read();
        hardware = get_optional(*tree, Document_key::ids_hardware);
        name = get_optional(*tree, Document_key::endpoint_name);
    }
    if (!hardware || !name || !single_component(*hardware) || !single_component(*name))
        return std::nullopt;
    for (const auto& option : entry_.options())
    {
        if (!option.has_value() || option.key() != keys_option)
            continue;
        // The options are tried in order and the first existing path wins. With the value "/keys",
        // hardware "hw1" and name "cam", the path is "/keys/hw1/cam"; if its status can't be read,
        // the next option is tried.
        const fs::path file = fs::path(option.value()) / *hardware / *name;
        std::error_code error;
        const fs::file_status status = fs::status(file, error);
        if (!error && fs::exists(status))
            return file;
    }
    return std::nullopt;
}

bool Encrypted_source_adapter::set_up_decryption()
{
    const auto file = find_private_key_file();
    if (!file)
        return false;
    // A FIFO or device named as the key file reads as no key.
    const std::string key_bytes = util::file_bytes(*file);

    // An unreadable key is only reported here; whether the set-up fails is decided by configure()
    // below.
    if (!crypto::Evp_open_session::reads_as_private_key(key_bytes))
    {
        // Once per key file, naming the file only.
        const std::lock_guard<std::mutex> lock(reported_mutex_);
        if (reported_key_file_ != file->string())
        {
            reported_key_file_ = file->string();
            router_->dispatch(msg::make_log_message(sender_name, "Warning",
                                                    format("The key file '%s' holds no RSA private key; the "
                                                           "endpoint's envelopes cannot be opened.",
                                                           file->string())
                                                        .str()),
                              0);
        }
    }

    auto decryptor = std::make_shared<crypto::Evp_decryptor>();
    decryptor->set_setting("algorithm", "evp");
    decryptor->set_setting("private-key", key_bytes);
    if (!decryptor->configure())
    {
        // A decryptor from an earlier set-up is dropped as well, so an old key is not used after a
        // failed change.
        const std::lock_guard<std::mutex> lock(decryptor_mutex_);
        decryptor_.reset();
        return false;
    }
    // The decryptor is owned by this adapter, which outlives its slot.
    decryptor->output().connect(
        [this](const std::shared_ptr<crypto::Evp_decryptor::Base_type>& restored)
        {
            // The sinks get a copy, so they don't share the object that the decryptor emitted.
            auto copy = std::make_shared<crypto::Evp_decryptor::Base_type>(*restored);
            Source_push<Safe_message>::emit(cmp::msg::make_base_type_holder(std::move(copy)));
        },
        boost::signals2::at_back);
    // Stored only once it is configured and connected, so push can't pick up one that is half
    // ready.
    const std::lock_guard<std::mutex> lock(decryptor_mutex_);
    decryptor_ = std::move(decryptor);
    return true;
}

void Encrypted_source_adapter::start()
{
    // Set after the set-up returns, so the decryptor is in place before push lets messages
    // through.
    running_ = set_up_decryption();
    if (!running_)
        return;
    // The endpoint's document is held weakly: if it is gone, no link is announced, but decryption
    // still runs.
    if (const Document linked = linked_document_.lock())
        router_->dispatch(
            msg::make_message(msg::types::link_edge, std::make_shared<const msg::Link_edge>(
                                                         msg::Link_edge{sender_name, linked, document()})),
            0);
}

void Encrypted_source_adapter::push(Source_push<Safe_message>*, const Safe_message& value)
{
    if (!running_ || !value)
        return;
    std::shared_ptr<crypto::Evp_decryptor> decryptor;
    {
        // The lock covers only the copying of the pointer. The copy keeps this decryptor alive
        // while it works, even if a new set-up replaces it meanwhile.
        const std::lock_guard<std::mutex> lock(decryptor_mutex_);
        decryptor = decryptor_;
    }
    if (!decryptor)
        return;
    const auto message = value->read();
    decryptor->process(*message);
}

} // namespace keldo::lyr::prs::runnable
