/*
 * Keeps a ledger of transactions in memory and serves it over HTTP. A posted body is parsed by
 * read_tx and passed to submit, which gives it the next height, hashes its text together with that
 * height and files the record under the hash. The look-up routes find that record by transaction
 * hash or by the file hash in its payload. The handlers hold copies of one SimulatorNode, so they
 * work on a single State behind its mutex.
 */
#include "veltrix/simulator.h"

#include <mutex>
#include <unordered_map>

#include "net/bind.h"
#include "net/server.h"
#include "veltrix/crypto.h"

namespace qorv::veltrix {

// Only submit changes these members, in one hold of the lock, so readers see the height, both maps
// and the byte count move together.
struct SimulatorNode::State {
  mutable std::mutex lock;
  std::uint64_t block_height = 0;
  std::unordered_map<std::string, std::shared_ptr<const StoredTx>> transactions;
  std::unordered_map<std::string, std::string> file_index;  // file hash -> transaction hash
  std::size_t bytes = 0;  // about what the stored transactions hold
};

SimulatorNode::SimulatorNode() : state_(std::make_shared<State>()) {}

AnchorReceipt SimulatorNode::submit(VeltrixTx tx) const {
  // The canonical text depends on the transaction alone: written before
  // the lock is taken.
  std::string hash_text = canonical_json(tx);
  const std::size_t canonical_size = hash_text.size();
  // Points into tx.payload, so it must be used before tx is moved into the record. It stays null
  // when the payload has no file_hash or holds one that is not a string.
  const std::string* file_hash = nullptr;
  if (const auto* fh = support::find_member(tx.payload, "file_hash")) file_hash = std::get_if<std::string>(&fh->v);

  auto stored = std::make_shared<StoredTx>();
  AnchorReceipt receipt;
  receipt.merkle_root = tx.merkle_root;
  receipt.pack_id = tx.pack_id;
  receipt.signer = tx.signer;
  receipt.signature = tx.signature;
  receipt.ledger_url = kLedgerUrl;
  {
    std::lock_guard g(state_->lock);
    const std::uint64_t height = ++state_->block_height;
    const support::Instant now = support::now_utc();
    hash_text.resize(canonical_size);
    // The height is part of the hashed text, so the same transaction sent twice gets two hashes:
    // at height 7 the canonical JSON is followed by |7.
    hash_text += '|';
    hash_text += std::to_string(height);
    std::string tx_hash = crypto::sha256_bytes(hash_text);
    // A later transaction with the same file hash replaces the earlier one here; the earlier stays
    // reachable by its transaction hash.
    if (file_hash) state_->file_index[*file_hash] = tx_hash;
    receipt.tx_hash = tx_hash;
    receipt.block_number = height;
    receipt.timestamp = now;
    stored->tx = std::move(tx);
    stored->tx_hash = tx_hash;
    stored->block_number = height;
    stored->stored_at = now;
    // The parsed transaction, its record and the indexes: about three times its text.
    state_->bytes += 3 * canonical_size + 256;
    // Comes last because it moves away the hash and the record that the steps above still use.
    state_->transactions.emplace(std::move(tx_hash), std::move(stored));
  }
  return receipt;
}

std::shared_ptr<const StoredTx> SimulatorNode::get(std::string_view tx_hash) const {
  std::lock_guard g(state_->lock);
  auto it = state_->transactions.find(std::string(tx_hash));
  return it == state_->transactions.end() ? nullptr : it->second;
}

std::shared_ptr<const StoredTx> SimulatorNode::lookup_by_hash(std::string_view file_hash) const {
  std::lock_guard g(state_->lock);
  auto f = state_->file_index.find(std::string(file_hash));
  if (f == state_->file_index.end()) return nullptr;
  // The second look-up runs under the same lock as the first, so both steps see one state of the
  // ledger.
  auto it = state_->transactions.find(f->second);
  return it == state_->transactions.end() ? nullptr : it->second;
}

std::uint64_t SimulatorNode::block_height() const {
  std::lock_guard g(state_->lock);
  return state_->block_height;
}

// An estimate that only grows: a transaction with 1000 bytes of canonical text adds 3 * 1000 + 256
// = 3256.
std::size_t SimulatorNode::bytes_held() const {
  std::lock_guard g(state_->lock);
  return state_->bytes;
}

std::uint64_t SimulatorNode::transaction_count() const {
  std::lock_guard g(state_->lock);
  return state_->transactions.size();
}

// The nested tx is the same text that submit hashed, so tx_hash can be recomputed from it by
// appending | and block_number.
std::string to_json(const StoredTx& s) {
  std::string out;
  support::JsonWriter w(out);
  w.object().key("tx").with([&](std::string& o) { append_canonical(o, s.tx); });
  w.key("tx_hash").text(s.tx_hash).key("block_number").number(s.block_number).key("stored_at");
  w.with([&](std::string& o) { append_instant(o, s.stored_at); }).end();
  return out;
}

std::string to_json(const HealthResp& h) {
  std::string out;
  support::JsonWriter(out)
      .object()
      .key("status")
      .text("ok")
      .key("block_height")
      .number(h.block_height)
      .key("transactions")
      .number(h.transactions)
      .end();
  return out;
}

namespace {

// An unknown hash is answered with the JSON text null, not with an error text.
net::Response stored_or_null(const std::shared_ptr<const StoredTx>& s) {
  return net::Response::json(s ? to_json(*s) : std::string("null"));
}

}  // namespace

std::shared_ptr<net::Router> build_router(SimulatorNode node) {
  auto router = std::make_shared<net::Router>();
  router->get("/health", [node](net::Request&) {
    HealthResp h;
    // Each of these two calls takes the lock for itself, so a submission in between can put the
    // count ahead of the height.
    h.block_height = node.block_height();
    h.transactions = node.transaction_count();
    return net::Response::json(to_json(h));
  });
  router->post_json("/api/v1/transactions", [node](net::Request& req) {
    // The ledger is never trimmed: past its share of the ceiling it takes
    // nothing more, and says so, rather than grow the process without end.
    if (node.bytes_held() >= kLedgerCeiling)
      return net::Response::text(507, "The simulator's ledger is full (" + std::to_string(kLedgerCeiling >> 20) +
                                          " MiB): restart it to begin an empty one\n");
    auto tx = read_tx(req.body);
    // A refused body never reaches submit, so it uses up no height.
    if (!tx) {
      auto refusal = net::refuse_body(tx.error());
      return net::Response::text(refusal.status, std::move(refusal.text));
    }
    return net::Response::json(to_json(node.submit(std::move(*tx))));
  });
  router->get("/api/v1/transactions/:hash",
              [node](net::Request& req) { return stored_or_null(node.get(req.param("hash"))); });
  router->get("/api/v1/lookup/hash/:hash",
              [node](net::Request& req) { return stored_or_null(node.lookup_by_hash(req.param("hash"))); });
  return router;
}

std::expected<void, std::string> run_dev_server(const DevServerOptions& options,
                                                const std::function<void(std::string_view)>& notice) {
  SimulatorNode node;
  auto router = build_router(node);
  net::tune_heap();
  auto server = net::Server::bind(std::move(router), net::service_options(options.host, options.port, options.threads));
  if (!server) {
    // A host with a colon is taken as IPv6 and put in brackets, since its own colons would
    // otherwise run into the one before the port.
    const bool v6 = options.host.find(':') != std::string::npos;
    notice("[veltrix-dev] Veltrix simulator listening on http://" +
           (v6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port) + "\n");
    return std::unexpected(server.error());
  }
  return (*server)->serve(
      [&] { notice("[veltrix-dev] Veltrix simulator listening on http://" + (*server)->address() + "\n"); });
}

}  // namespace qorv::veltrix
