#include "apps/sandbox/invoice_book.h"

#include <mutex>

#include "apps/sandbox/dataset.h"

namespace orvanta::sandbox {
namespace {

bool equalFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

InvoiceBook::InvoiceBook(std::vector<Value> invoices) {
  for (Value& invoice : invoices) {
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
    if (equalFolded(TextAt(invoice, "invoiceNumber"), number)) found.push_back(invoice);
  }
  return found;
}

std::optional<Value> InvoiceBook::SetStatus(std::int64_t id, std::string_view status) {
  std::unique_lock lock(mutex_);
  auto it = byID_.find(id);
  if (it == byID_.end()) return std::nullopt;
  (*it->second.AsMap())["status"] = Value(status);
  return it->second;
}

}  // namespace orvanta::sandbox
