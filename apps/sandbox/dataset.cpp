/*
 * Reads the JSON data file into a Dataset and can enlarge its job list with copies. LoadDataset
 * hands the file's text to ParseDataset, which turns whole doubles into integers before the record
 * checks, since those accept ids only as integers, and stops at the first bad record. Jobs are
 * reduced to their search fields and JSON text, while invoices, attachments and deficiencies stay
 * as values. AddSyntheticJobs works on an already parsed set: it relies on the jobs being sorted
 * by id and sends each copy through the same jobFromRecord.
 */
#include "apps/sandbox/dataset.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "internal/json/json_reader.h"
#include "internal/json/json_writer.h"

namespace orvanta::sandbox {
namespace {

// Doubles hold every integer up to 2^53 exactly; beyond that a whole double may not be
// the integer that was written.
constexpr double kExactLimit = 9007199254740992.0;

// Gives null both for a missing key and for a value that is not a list, so callers treat the two
// alike. The pointer leads into object and lasts no longer than it.
const Value::List* listAt(const Value& object, std::string_view key) {
  const Value* v = object.Lookup(key);
  return v ? v->AsList() : nullptr;
}

Error recordError(std::string_view list, std::size_t index, std::string_view problem) {
  return Error(fmt::format("{}[{}]: {}", list, index, problem));
}

Result<User> readUser(const Value& v, std::size_t index) {
  User user;
  user.email = std::string(TextAt(v, "email"));
  user.name = std::string(TextAt(v, "name"));
  user.credentials.salt = std::string(TextAt(v, "salt"));
  user.credentials.passwordHash = std::string(TextAt(v, "passwordHash"));
  // A missing or non-integer count becomes 0, which the check below refuses together with empty
  // texts. The name is not part of that check and may be empty.
  user.credentials.iterations = static_cast<int>(IntegerAt(v, "iterations").value_or(0));
  if (user.email.empty() || user.credentials.salt.empty() || user.credentials.passwordHash.empty() ||
      user.credentials.iterations < 1) {
    return std::unexpected(recordError("users", index, "needs email, salt, passwordHash and iterations"));
  }
  // The denied list is optional, and an id repeated in it is kept once. One non-integer entry
  // fails the whole user, so a mistyped id is not silently dropped.
  if (const Value::List* denied = listAt(v, "deniedInvoices")) {
    for (const Value& id : *denied) {
      if (!id.AsInteger()) return std::unexpected(recordError("users", index, "deniedInvoices holds a non-integer"));
      user.deniedInvoices.insert(*id.AsInteger());
    }
  }
  return user;
}

Status checkInvoice(const Value& v, std::size_t index) {
  if (!v.AsMap()) return std::unexpected(recordError("invoices", index, "is not an object"));
  if (!IntegerAt(v, "id") || TextAt(v, "invoiceNumber").empty() || !ValidInvoiceStatus(TextAt(v, "status"))) {
    return std::unexpected(recordError("invoices", index, "needs an integer id, an invoiceNumber and a valid status"));
  }
  return {};
}

// jobFromRecord takes the searched fields out of a job record and writes its JSON text.
Result<Job> jobFromRecord(const Value& v, std::size_t index) {
  // Only the id and the number are required. Other missing texts become empty, so the job still
  // loads but a search on that field does not find it.
  if (!v.AsMap()) return std::unexpected(recordError("jobs", index, "is not an object"));
  Job job;
  auto id = IntegerAt(v, "id");
  auto number = IntegerAt(v, "number");
  if (!id || !number) return std::unexpected(recordError("jobs", index, "needs an integer id and number"));
  job.id = *id;
  job.number = *number;
  job.refNumber = std::string(TextAt(v, "refNumber"));
  job.name = std::string(TextAt(v, "name"));
  job.status = std::string(TextAt(v, "status"));
  if (const Value* customer = v.Lookup("customer")) job.customerName = std::string(TextAt(*customer, "name"));
  if (const Value::List* tags = listAt(v, "tags")) {
    for (const Value& tag : *tags) {
      // Tags are objects with a "name"; an entry whose name is missing or empty is skipped without
      // an error.
      std::string_view name = TextAt(tag, "name");
      if (!name.empty()) job.tags.emplace_back(name);
    }
  }
  // A missing or null date leaves scheduledDate unset, which Matches treats as failing any date
  // filter. A date of another type is an error.
  if (const Value* date = v.Lookup("scheduledDate"); date && !date->IsNull()) {
    if (!date->AsInteger()) return std::unexpected(recordError("jobs", index, "scheduledDate is not an integer"));
    job.scheduledDate = *date->AsInteger();
  }
  // The text is written from the whole record, so fields that Job has no member for are still in
  // it. Later changes to the Job members do not reach this text.
  job.json = json::Write(v);
  return job;
}

Status checkJobLink(const Value& v, std::string_view list, std::size_t index) {
  if (!v.AsMap() || !IntegerAt(v, "jobId")) {
    return std::unexpected(recordError(list, index, "needs an integer jobId"));
  }
  return {};
}

// syntheticRefNumber keeps the letters before the first hyphen of the model's reference
// ("FS-4001" -> "FS-12345"), so the new jobs look like the rest.
std::string syntheticRefNumber(std::string_view model, std::int64_t number) {
  auto dash = model.find('-');
  // A model without a hyphen gets the prefix "SYN": "4001" with number 12345 gives "SYN-12345".
  std::string_view prefix = dash == std::string_view::npos ? "SYN" : model.substr(0, dash);
  return fmt::format("{}-{}", prefix, number);
}

}  // namespace

bool ValidInvoiceStatus(std::string_view status) {
  return std::ranges::find(kInvoiceStatuses, status) != std::end(kInvoiceStatuses);
}

void NormalizeNumbers(Value& value) {
  if (const double* d = value.AsNumber()) {
    // NaN fails the first test because it equals nothing, and infinity fails the second. The limit
    // also keeps the cast within the 64-bit range. So 3.0 becomes the integer 3, while 2.5 stays a
    // double.
    if (std::trunc(*d) == *d && std::fabs(*d) <= kExactLimit) {
      // The number is read through d before the assignment replaces the value that d points into;
      // d must not be used after this.
      value = Value(static_cast<std::int64_t>(*d));
    }
  } else if (Value::List* list = value.AsList()) {
    for (Value& item : *list) NormalizeNumbers(item);
  } else if (Value::Map* map = value.AsMap()) {
    for (auto& [key, item] : *map) NormalizeNumbers(item);
  }
}

std::optional<std::int64_t> IntegerAt(const Value& object, std::string_view key) {
  const Value* v = object.Lookup(key);
  if (!v || !v->AsInteger()) return std::nullopt;
  return *v->AsInteger();
}

// The view points into object's own text, so it must not outlive object or a change to that text.
// A missing key, a value that is not text and an empty text all look the same to the caller.
std::string_view TextAt(const Value& object, std::string_view key) {
  const Value* v = object.Lookup(key);
  const std::string* text = v ? v->AsText() : nullptr;
  return text ? std::string_view(*text) : std::string_view();
}

Result<Dataset> ParseDataset(std::string_view text) {
  auto parsed = json::Parse(text);
  if (!parsed) return std::unexpected(Error::Wrap("data file is not JSON: ", parsed.error()));
  Value root = std::move(*parsed);
  if (!root.AsMap()) return Fail("data file is not a JSON object");
  NormalizeNumbers(root);

  Dataset data;
  // A missing list is read as this empty one, so every list in the file is optional. It is static
  // because the lambda returns a reference, which must stay valid after the call.
  static const Value::List kNone;
  auto list = [&](std::string_view key) -> const Value::List& {
    const Value::List* l = listAt(root, key);
    return l ? *l : kNone;
  };
  const Value::List& users = list("users");
  for (std::size_t i = 0; i < users.size(); ++i) {
    auto user = readUser(users[i], i);
    if (!user) return std::unexpected(user.error());
    data.users.push_back(std::move(*user));
  }
  const Value::List& invoices = list("invoices");
  for (std::size_t i = 0; i < invoices.size(); ++i) {
    if (auto ok = checkInvoice(invoices[i], i); !ok) return std::unexpected(ok.error());
    data.invoices.push_back(invoices[i]);
  }
  const Value::List& jobs = list("jobs");
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    auto job = jobFromRecord(jobs[i], i);
    if (!job) return std::unexpected(job.error());
    data.jobs.push_back(std::move(*job));
  }
  // The order lets AddSyntheticJobs take the highest id from the last job. Jobs with equal ids
  // keep their order in the file.
  std::ranges::stable_sort(data.jobs, {}, &Job::id);
  // Both lists have the same record shape, so they share one loop; the key chooses the target and
  // also names the list in error messages. Only the form of jobId is checked, without looking the
  // job up.
  for (std::string_view key : {"attachments", "deficiencies"}) {
    const Value::List& records = list(key);
    auto& target = key == "attachments" ? data.attachments : data.deficiencies;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (auto ok = checkJobLink(records[i], key, i); !ok) return std::unexpected(ok.error());
      target.push_back(records[i]);
    }
  }
  return data;
}

Result<Dataset> LoadDataset(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(fmt::format("cannot open data file {}", path));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Fail(fmt::format("cannot read data file {}", path));
  auto data = ParseDataset(text.str());
  // The path goes in front of the parser's message, so a failed record reads like "seed.json:
  // jobs[3]: needs an integer id and number".
  if (!data) return std::unexpected(Error::Wrap(fmt::format("{}: ", path), data.error()));
  return data;
}

Status AddSyntheticJobs(Dataset& data, int count) {
  // Zero or less is a successful no-op, even for a data set without jobs.
  if (count <= 0) return {};
  if (data.jobs.empty()) return Fail("synthetic jobs need at least one job to copy");
  // New ids continue after the last job's, the highest by the sort order, so appending keeps the
  // list sorted. Numbers follow no such order, so their maximum has to be searched: 4003 and 4001
  // give 4004 as the next number.
  std::int64_t nextID = data.jobs.back().id + 1;
  std::int64_t nextNumber = 0;
  for (const Job& job : data.jobs) nextNumber = std::max(nextNumber, job.number + 1);
  // The count of models is fixed before the loop because the list grows while it runs; otherwise
  // copies would be made of copies. With 3 models and a count of 5, the copies follow jobs 0, 1,
  // 2, 0 and 1.
  const std::size_t models = data.jobs.size();
  data.jobs.reserve(models + static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const Job& model = data.jobs[static_cast<std::size_t>(i) % models];
    auto record = json::Parse(model.json);
    if (!record) return std::unexpected(Error::Wrap("copying a job: ", record.error()));
    // The reparsed record needs the same treatment as the data file, since jobFromRecord refuses a
    // scheduledDate that is not an integer.
    NormalizeNumbers(*record);
    // The dereference relies on jobFromRecord, which writes json only for records that are
    // objects.
    Value::Map& fields = *record->AsMap();
    const std::int64_t id = nextID + i;
    const std::int64_t number = nextNumber + i;
    fields["id"] = Value(id);
    fields["number"] = Value(number);
    fields["refNumber"] = Value(syntheticRefNumber(model.refNumber, number));
    auto job = jobFromRecord(*record, models + static_cast<std::size_t>(i));
    if (!job) return std::unexpected(job.error());
    // If a later copy fails, the ones appended before it stay in data.
    data.jobs.push_back(std::move(*job));
  }
  return {};
}

}  // namespace orvanta::sandbox
