/*
 * Keeps invoices in a map ordered by id, behind a lock that lookups share and SetStatus takes
 * alone. The constructor fills the map without locking, as no other thread can use the object yet.
 */
#include "apps/sandbox/invoice_book.h"

#include <mutex>

#include "apps/sandbox/dataset.h"
#include "internal/text/ascii.h"

namespace orvanta::sandbox {

InvoiceBook::InvoiceBook(std::vector<Value> invoices) {
  for (Value& invoice : invoices) {
    // An invoice without an integer id is left out, and a repeated id replaces the earlier
    // invoice.
    if (auto id = IntegerAt(invoice, "id")) byID_.insert_or_assign(*id, std::move(invoice));
  }
}

std::optional<Value> InvoiceBook::Find(std::int64_t id) const {
  std::shared_lock lock(mutex_);
  auto it = byID_.find(id);
  if (it == byID_.end()) return std::nullopt;
  return it->second;
}

std::vector<Value> InvoiceBook::FindByNumber(std::string_view number) const {
  std::vector<Value> found;
  std::shared_lock lock(mutex_);
  for (const auto& [id, invoice] : byID_) {
    if (ascii::EqualFold(TextAt(invoice, "invoiceNumber"), number)) found.push_back(invoice);
  }
  return found;
}

// The result is copied under the same lock as the change, so it shows this call's status and not
// that of a later one.
std::optional<Value> InvoiceBook::SetStatus(std::int64_t id, std::string_view status) {
  std::unique_lock lock(mutex_);
  auto it = byID_.find(id);
  if (it == byID_.end()) return std::nullopt;
  (*it->second.AsMap())["status"] = Value(status);
  return it->second;
}

}  // namespace orvanta::sandbox
