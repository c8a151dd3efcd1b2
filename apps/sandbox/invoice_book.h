#pragma once
// InvoiceBook holds the platform's invoices and is the one place their status changes.
// Every operation gives copies, so answers are written outside the lock; it is safe to use
// from every request thread at once.

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "internal/value/value.h"

namespace orvanta::sandbox {

class InvoiceBook {
 public:
  // The invoices must carry distinct integer ids (as ParseDataset checks).
  explicit InvoiceBook(std::vector<Value> invoices);

  // Find gives the invoice with that id.
  std::optional<Value> Find(std::int64_t id) const;
  // FindByNumber gives every invoice whose invoiceNumber equals number, any case, in id order.
  std::vector<Value> FindByNumber(std::string_view number) const;
  // SetStatus changes the invoice's status and gives the changed invoice; nothing when
  // there is no such invoice. The status word is not checked here.
  std::optional<Value> SetStatus(std::int64_t id, std::string_view status);

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::int64_t, Value> byID_;
};

}  // namespace orvanta::sandbox
