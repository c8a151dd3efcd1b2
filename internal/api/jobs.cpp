#include "internal/api/jobs.h"

#include <fmt/format.h>

#include <string_view>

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

Result<std::vector<Job>> Session::SearchJobs(const http::Values& filters) const {
  auto response = DoRequest("GET", "/job?" + http::EncodeQuery(filters), std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  // The whole answer is logged whatever its status. A body cut off in transfer stands as
  // read: it fails the decoding or shows cut off in the error message.
  std::string& body = response->body;
  log::LineParts({"Raw API Response: ", body});
  if (response->status != 200) return std::unexpected(ResponseFailure("failed to search jobs", *response));
  // Decoding holds a few times the answer: past the budget, it waits for its turn.
  const std::size_t answerSize = body.size();
  const AnswerBudget::Share share = platform_->DecodingBudget().Take(answerSize);
  Result<JobsResponse> decoded = record::DecodeJSON<JobsResponse>(json::PaddedText(body));
  // The answer's memory goes before the description takes its own.
  std::string().swap(body);
  if (!decoded) return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(decoded.error())));
  // The description is about as long as the answer: its room is taken once.
  record::DescriptionBuffer description;
  description.reserve(answerSize);
  record::AppendDescription(description, decoded->Data, true);
  log::LineParts({"Parsed Data: ", std::string_view(description.data(), description.size())});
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
