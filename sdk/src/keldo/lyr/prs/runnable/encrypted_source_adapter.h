// The encrypted source: takes the envelope-encrypted messages of one
// endpoint's adapter, opens them with the private key found for that
// endpoint in the "encryption-keys" folders, and gives the restored
// messages on to its sinks.
#pragma once

#include "keldo/ext/openssl/crypto/evp_decryptor.h"
#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"

#include <boost/config.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::lyr::prs::runnable
{

class BOOST_SYMBOL_VISIBLE Encrypted_source_adapter : public Adapter,
                                                      public Source_push<Safe_message>,
                                                      public Sink_push<Safe_message>
{
  public:
    using Entry = pb::controlmessages::v1::OutputCatalogEntry;

    // The Url of the entries this adapter is made for.
    static constexpr char evp_url[] = "keldo:/encrypted/EVP";

    // endpoint_adapter: the adapter whose "ids.adapter" is the entry's Name
    // (the endpoint manager finds it). Its document becomes this adapter's,
    // without "ids.id". An empty adapter or router throws keldo::Invalid_pointer.
    Encrypted_source_adapter(const Entry& entry, const std::shared_ptr<Adapter>& endpoint_adapter,
                             std::shared_ptr<msg::Message_router> router);

    int type() const override { return 1; }
    // Sets up decryption with the endpoint's key and, when that works,
    // asks the linker to feed this adapter from the endpoint's adapter.
    void start() override;
    void stop() override { running_ = false; }

    // This adapter's own id (its documents carry none).
    std::string id() const override { return id_; }

    // Decrypts the message's envelopes while running; drops it otherwise.
    void push(Source_push<Safe_message>* source, const Safe_message& value) override;

    bool running() const { return running_; }
    bool has_decryptor() const;

    // The key file of the endpoint: the first "encryption-keys" folder that
    // holds <folder>/<ids.hardware>/<endpoint.name>. Names that are not a
    // single path component give none.
    std::optional<std::filesystem::path> find_private_key_file() const;

  private:
    bool set_up_decryption();

    Entry entry_;
    std::shared_ptr<msg::Message_router> router_;
    std::atomic<bool> running_{false};
    mutable std::mutex decryptor_mutex_;
    std::shared_ptr<ext::openssl::crypto::Evp_decryptor> decryptor_;
    std::string id_;
    std::weak_ptr<Reader_writer_safe<Document_tree>> linked_document_;
    // Key files already reported as holding no key.
    std::mutex reported_mutex_;
    std::string reported_key_file_;
};

} // namespace keldo::lyr::prs::runnable
