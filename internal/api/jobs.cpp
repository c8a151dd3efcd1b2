#include "internal/api/jobs.h"

#include <fmt/format.h>

#include "internal/api/api.h"
#include "internal/api/data_map.h"
#include "internal/api/record_fields.h"
#include "internal/json/json_reader.h"
#include "internal/json/json_record.h"
#include "internal/log/logger.h"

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

Result<std::vector<Job>> Session::SearchJobs(const http::Values& filters) const {
  auto response = DoRequest("GET", "/job?" + http::EncodeQuery(filters), std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  // A body cut off in transfer stands as read: it fails the decoding below or shows
  // cut off in the error message.
  // The answer may be many megabytes: it goes out behind the label without being copied.
  log::LineParts({"Raw API Response: ", response->body});
  if (response->status != 200) return std::unexpected(ResponseFailure("failed to search jobs", *response));
  static_assert(httpclient::kBodyPadding >= json::kReadPadding, "the body is parsed where it lies");
  auto decoded = json::DecodeRecord<JobsResponse>(json::PaddedText(response->body));
  if (!decoded) return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(decoded.error())));
  // The answer's text is not needed any more, and its buffer, already as large as the
  // answer and already touched, takes the description (which is shorter) instead of a
  // fresh one of the same size.
  std::string description = std::move(response->body);
  description.clear();
  AppendRecord(description, decoded->Data, true);
  log::LineParts({"Parsed Data: ", description});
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
