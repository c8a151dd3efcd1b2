#pragma once
// Dataset is everything the sandbox platform knows at start: accounts, invoices, jobs and
// the jobs' paperwork and deficiencies, read from a JSON data file (data/seed.json).
//
// The file is one object with the lists "users", "invoices", "jobs", "attachments" and
// "deficiencies". Users carry "email", "name", "salt", "iterations", "passwordHash" and
// "deniedInvoices" (invoice ids the user may not see); attachments and deficiencies name
// their job by "jobId". Invoices, jobs, attachments and deficiencies are otherwise sent
// to clients as they stand in the file.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apps/sandbox/credentials.h"
#include "internal/errors/error.h"
#include "internal/value/value.h"

namespace orvanta::sandbox {

struct User {
  std::string email;
  std::string name;
  Credentials credentials;
  std::set<std::int64_t> deniedInvoices;
};

// Job keeps the fields that searches look at beside the record's JSON text, which is
// written once at load: a search answer is then a concatenation, however long.
struct Job {
  std::int64_t id = 0;
  std::int64_t number = 0;
  std::string refNumber;
  std::string name;
  std::string customerName;
  std::string status;
  std::vector<std::string> tags;
  std::optional<std::int64_t> scheduledDate;
  std::string json;
};

struct Dataset {
  std::vector<User> users;
  // invoices are objects with at least an integer "id", a text "invoiceNumber" and one of
  // the six invoice status words under "status".
  std::vector<Value> invoices;
  // jobs are kept in ascending id order.
  std::vector<Job> jobs;
  std::vector<Value> attachments;
  std::vector<Value> deficiencies;
};

// The status words an invoice may hold.
inline constexpr std::string_view kInvoiceStatuses[] = {"draft",     "failed", "ok", "pending_accounting",
                                                        "processed", "void"};
bool ValidInvoiceStatus(std::string_view status);

// ParseDataset reads a data file's text. Whole numbers become integers, so that they are
// written back without a fraction or an exponent. The error names the record at fault.
Result<Dataset> ParseDataset(std::string_view text);

// LoadDataset reads and parses the data file at path.
Result<Dataset> LoadDataset(const std::string& path);

// AddSyntheticJobs appends count jobs made from the existing ones, each with a new id,
// number and reference number, so that searches can give very long answers. The same
// data set and count always give the same jobs.
Status AddSyntheticJobs(Dataset& data, int count);

// NormalizeNumbers turns every whole number of value (within the exact range of a double)
// into an integer, in place.
void NormalizeNumbers(Value& value);

// IntegerAt gives the integer under key of an object value, or nothing.
std::optional<std::int64_t> IntegerAt(const Value& object, std::string_view key);

// TextAt gives the text under key of an object value, or empty text.
std::string_view TextAt(const Value& object, std::string_view key);

}  // namespace orvanta::sandbox
