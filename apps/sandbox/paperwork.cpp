/*
 * Keeps attachments by id and deficiencies by job id, both filled once from the loaded values;
 * only attachments change later, so only they are read and erased under the mutex.
 */
#include "apps/sandbox/paperwork.h"

#include <mutex>

#include "apps/sandbox/dataset.h"

namespace orvanta::sandbox {

Paperwork::Paperwork(std::vector<Value> attachments, std::vector<Value> deficiencies) {
  for (Value& a : attachments) {
    // An entry without an integer id is dropped, and a repeated id replaces the earlier
    // attachment.
    if (auto id = IntegerAt(a, "id")) attachments_.insert_or_assign(*id, std::move(a));
  }
  for (Value& d : deficiencies) {
    // A multimap keeps equal keys in insertion order, which gives file order later.
    if (auto job = IntegerAt(d, "jobId")) deficiencies_.emplace(*job, std::move(d));
  }
}

Value::List Paperwork::AttachmentsFor(std::int64_t jobID) const {
  Value::List found;
  std::shared_lock lock(mutex_);
  for (const auto& [id, attachment] : attachments_) {
    if (IntegerAt(attachment, "jobId") == jobID) found.push_back(attachment);
  }
  return found;
}

bool Paperwork::DeleteAttachment(std::int64_t attachmentID) {
  std::unique_lock lock(mutex_);
  return attachments_.erase(attachmentID) > 0;
}

Value::List Paperwork::DeficienciesFor(std::int64_t jobID) const {
  Value::List found;
  auto [first, last] = deficiencies_.equal_range(jobID);
  for (auto it = first; it != last; ++it) found.push_back(it->second);
  return found;
}

}  // namespace orvanta::sandbox
