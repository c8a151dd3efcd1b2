#include "internal/api/jobs.h"

#include <fmt/format.h>

#include <optional>

#include "internal/api/api.h"
#include "internal/api/data_map.h"
#include "internal/api/record_fields.h"
#include "internal/json/json_reader.h"
#include "internal/json/json_record.h"
#include "internal/log/logger.h"
#include "internal/parallel/side_task.h"

namespace orvanta::api {

std::string String(const Address& a) {
  const auto parts = TextParts(a);
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string line;
  line.reserve(size);
  for (std::string_view part : parts) line += part;
  return line;
}

std::string DescribeJobsData(const JobsData& data) { return DescribeRecord(data, true); }

Value JobsValue(std::shared_ptr<const std::vector<Job>> jobs) {
  if (!jobs) return Value(Value::List{});
  return FieldValue(std::move(jobs));
}

namespace {

// kReadAlongsideBytes is the size of answer from which its steps are shared with a second
// thread: for ten thousand jobs (twenty megabytes) writing, decoding, describing and
// rendering each take milliseconds to tens of them.
constexpr std::size_t kReadAlongsideBytes = std::size_t{1} << 20;

Result<JobsResponse> decodeJobs(const std::string& body) {
  static_assert(httpclient::kBodyPadding >= json::kReadPadding, "the body is parsed where it lies");
  return json::DecodeRecord<JobsResponse>(json::PaddedText(body));
}

void logParsedData(const JobsData& data, std::size_t answerSize) {
  std::string description;
  // About as long as the answer: reserved once rather than grown by copying.
  description.reserve(answerSize);
  AppendRecord(description, data, true);
  log::LineParts({"Parsed Data: ", description});
}

}  // namespace

Result<std::vector<Job>> Session::SearchJobs(const http::Values& filters) const {
  return SearchJobs(filters, [](const std::vector<Job>&) {});
}

Result<std::vector<Job>> Session::SearchJobs(const http::Values& filters,
                                             FunctionRef<void(const std::vector<Job>&)> whileLogging) const {
  auto response = DoRequest("GET", "/job?" + http::EncodeQuery(filters), std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  // A body cut off in transfer stands as read: it fails the decoding below or shows
  // cut off in the error message.
  const std::string& body = response->body;
  const bool large = response->status == 200 && body.size() >= kReadAlongsideBytes;
  // Decoding a large answer starts at once, on a second thread, while this one logs it.
  std::optional<parallel::SideTask<Result<JobsResponse>>> decoding;
  if (large) decoding.emplace([&body] { return decodeJobs(body); });
  // The answer may be many megabytes: it goes out behind the label without being copied.
  log::LineParts({"Raw API Response: ", body});
  if (response->status != 200) return std::unexpected(ResponseFailure("failed to search jobs", *response));
  Result<JobsResponse> decoded = decoding ? decoding->Get() : decodeJobs(body);
  if (!decoded) return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(decoded.error())));
  const JobsData& data = decoded->Data;
  if (large) {
    // The description is built and written on a second thread while the caller uses the
    // jobs; both only read them.
    parallel::SideTask<void> logging([&data, size = body.size()] { logParsedData(data, size); });
    whileLogging(data.Jobs);
    logging.Get();
  } else {
    logParsedData(data, body.size());
    whileLogging(data.Jobs);
  }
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
  auto response = DoRequest("DELETE", fmt::format("/attachment/{}", http::PathSegmentEscape(attachmentID)), std::nullopt);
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
