#pragma once
// Paperwork holds the jobs' attachments, which can be deleted, and their deficiencies,
// which are only read. Safe to use from every request thread at once.

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <vector>

#include "internal/value/value.h"

namespace orvanta::sandbox {

class Paperwork {
 public:
  // attachments and deficiencies are objects naming their job by an integer "jobId";
  // attachments also carry an integer "id".
  Paperwork(std::vector<Value> attachments, std::vector<Value> deficiencies);

  // AttachmentsFor gives the job's attachments in id order (an empty list when none).
  Value::List AttachmentsFor(std::int64_t jobID) const;
  // DeleteAttachment removes the attachment; false when there was none with that id.
  bool DeleteAttachment(std::int64_t attachmentID);
  // DeficienciesFor gives the job's deficiencies in file order (an empty list when none).
  Value::List DeficienciesFor(std::int64_t jobID) const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::int64_t, Value> attachments_;        // by attachment id
  std::multimap<std::int64_t, Value> deficiencies_;  // by job id
};

}  // namespace orvanta::sandbox
