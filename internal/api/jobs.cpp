#include "internal/api/jobs.h"

#include <fmt/format.h>

#include <future>
#include <span>
#include <string_view>
#include <type_traits>

#include "internal/api/answer_budget.h"
#include "internal/api/api.h"
#include "internal/api/data_map.h"
#include "internal/json/json_node.h"
#include "internal/log/logger.h"
#include "internal/record/field_types.h"

namespace orvanta::api {

std::string String(const Address& a) { return a.Street + ", " + a.City + ", " + a.State + " " + a.PostalCode; }

std::string DescribeJobsData(const JobsData& data) { return record::Describe(data, true); }

Value JobsValue(std::shared_ptr<const std::vector<Job>> jobs) {
  if (!jobs) return Value(Value::List{});
  return record::ToValue(std::move(jobs));
}

static_assert(httpclient::kBodyPadding >= json::kReadPadding, "the answer is parsed where it lies");

namespace {

// kAlongsideBytes is the answer size from which a search shares its steps with a second
// thread: for ten thousand jobs (twenty megabytes) writing the raw line and describing
// half the jobs take milliseconds each, far more than starting a thread.
constexpr std::size_t kAlongsideBytes = std::size_t{1} << 20;

// alongside runs task on a thread of its own when large, else at once on this one; the
// result's get() waits for it and hands on what it threw.
template <class Task>
std::future<std::invoke_result_t<Task>> alongside(bool large, Task task) {
  auto done = std::async(large ? std::launch::async : std::launch::deferred, std::move(task));
  if (!large) done.wait();
  return done;
}

void logRawAnswer(std::string_view body) { log::LineParts({"Raw API Response: ", body}); }

// describeJobs writes jobs as the elements of a "%+v" list, with a blank before each but
// the list's first.
record::DescriptionBuffer describeJobs(std::span<const Job> jobs, bool listStart, std::size_t room) {
  record::DescriptionBuffer out;
  out.reserve(room);
  for (const Job& job : jobs) {
    if (!listStart) out.push_back(' ');
    listStart = false;
    record::AppendDescription(out, job, true);
  }
  return out;
}

// logParsedData writes "Parsed Data: " and the description of JobsData{jobs} as one line.
// A large list is described in two halves at once, each into room of its own; the halves
// meet at a blank or a bracket, never inside an escape, so the line reads as if written
// from one buffer.
void logParsedData(const std::vector<Job>& jobs, std::size_t answerSize) {
  const bool large = answerSize >= kAlongsideBytes;
  const std::size_t half = large ? jobs.size() / 2 : jobs.size();
  // The description is about as long as the answer: each half's room is taken once.
  const std::size_t room = large ? answerSize / 2 : answerSize;
  const std::span<const Job> all(jobs);
  auto second = alongside(large, [&] { return describeJobs(all.subspan(half), half == 0, room); });
  const record::DescriptionBuffer first = describeJobs(all.first(half), true, room);
  const record::DescriptionBuffer rest = second.get();
  log::LineParts({"Parsed Data: ", "{Jobs:[", std::string_view(first.data(), first.size()),
                  std::string_view(rest.data(), rest.size()), "]}"});
}

}  // namespace

Result<std::vector<Job>> Session::SearchJobs(const http::Values& filters) const {
  // The answer counts from the moment it arrives: a search over the budget waits for its
  // turn before it asks, and holds nothing while it waits.
  AnswerBudget::Share share = platform_->DecodingBudget().TakeForAnswer();
  auto response = DoRequest("GET", "/job?" + http::EncodeQuery(filters), std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  // The whole answer is logged whatever its status. A body cut off in transfer stands as
  // read: it fails the decoding or shows cut off in the error message.
  std::string& body = response->body;
  if (response->status != 200) {
    logRawAnswer(body);
    return std::unexpected(ResponseFailure("failed to search jobs", *response));
  }
  const std::size_t answerSize = body.size();
  // Decoding holds a few times the answer: a share taken too small grows to it first.
  share.Fit(answerSize);
  const bool large = answerSize >= kAlongsideBytes;
  std::future<void> rawLine = alongside(large, [&body] { logRawAnswer(body); });
  Result<JobsResponse> decoded = record::DecodeJSON<JobsResponse>(json::PaddedText(body));
  rawLine.get();
  // The answer's memory goes before the description takes its own.
  std::string().swap(body);
  if (!decoded) return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(decoded.error())));
  logParsedData(decoded->Data.Jobs, answerSize);
  return std::move(decoded->Data.Jobs);
}

Result<Value> Session::GetAttachmentsForJob(std::string_view jobID) const {
  auto response = DoRequest("GET", fmt::format("/job/{}/paperwork", http::PathSegmentEscape(jobID)), std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status != 200) return std::unexpected(ResponseFailure("failed to get attachments", *response));
  auto answer = decodeDataMap(response->body);
  if (!answer) return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(answer.error())));
  return std::move(*answer);
}

Status Session::DeleteAttachment(std::string_view attachmentID) const {
  auto response =
      DoRequest("DELETE", fmt::format("/attachment/{}", http::PathSegmentEscape(attachmentID)), std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status != 200 && response->status != 204) {
    return std::unexpected(ResponseFailure("failed to delete attachment", *response));
  }
  return {};
}

namespace {

// deficienciesOf reads the "data" list of a deficiency answer: each element a data map,
// a null element an empty one.
Result<std::vector<Value>> deficienciesOf(std::string_view body) {
  auto answer = decodeDataMap(body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  std::vector<Value> out;
  const Value* data = answer->Lookup("data");
  if (!data || data->IsNull()) return out;
  const Value::List* list = data->AsList();
  if (!list) return Fail(mismatchMessage(*data, "field data of type list of data maps"));
  out.reserve(list->size());
  for (const Value& element : *list) {
    if (element.IsNull()) {
      out.emplace_back(Value::Map{});
    } else if (element.AsMap()) {
      out.push_back(element);
    } else {
      return Fail(mismatchMessage(element, "field data of type data map"));
    }
  }
  return out;
}

}  // namespace

Result<std::vector<Value>> Session::GetDeficiencyInfoForJob(std::string_view jobID) const {
  auto response = DoRequest("GET", fmt::format("/deficiency/{}", http::PathSegmentEscape(jobID)), std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status != 200) return std::unexpected(ResponseFailure("failed to get deficiency info", *response));
  auto deficiencies = deficienciesOf(response->body);
  if (!deficiencies) {
    return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(deficiencies.error())));
  }
  return deficiencies;
}

}  // namespace orvanta::api
