#pragma once
// The in-memory ledger of the blockchain simulator, its HTTP routes and its
// start. One transaction per block; heights start at 1 and never skip.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.h"
#include "veltrix/types.h"

namespace qorv::veltrix {

struct StoredTx {
  VeltrixTx tx;
  std::string tx_hash;
  std::uint64_t block_number = 0;
  support::Instant stored_at;
};

std::string to_json(const StoredTx& s);

struct HealthResp {
  std::uint64_t block_height = 0;
  std::uint64_t transactions = 0;
};
std::string to_json(const HealthResp& h);

// A handle to one shared ledger; copies share it. Every operation takes the
// ledger's one lock for its whole (short, in-memory) work. Look-ups hand out
// the stored record itself, immutable and shared, so answers are written
// without the lock.
class SimulatorNode {
 public:
  SimulatorNode();

  AnchorReceipt submit(VeltrixTx tx) const;
  std::shared_ptr<const StoredTx> get(std::string_view tx_hash) const;
  std::shared_ptr<const StoredTx> lookup_by_hash(std::string_view file_hash) const;
  std::uint64_t block_height() const;
  std::uint64_t transaction_count() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// GET /health, POST /api/v1/transactions, GET /api/v1/transactions/:hash,
// GET /api/v1/lookup/hash/:hash.
std::shared_ptr<net::Router> build_router(SimulatorNode node);

struct DevServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 9333;
  unsigned threads = 0;  // 0: one per processor
};

// Binds, writes the listening notice through `notice` (one line with its
// line feed), and serves until SIGINT or SIGTERM; the error text is the
// reason binding or serving failed. A failed bind still writes the notice,
// with the address as asked for.
std::expected<void, std::string> run_dev_server(const DevServerOptions& options,
                                                const std::function<void(std::string_view)>& notice);

}  // namespace qorv::veltrix
