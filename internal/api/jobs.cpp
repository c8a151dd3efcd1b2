#include "internal/api/jobs.h"

#include <fmt/format.h>

#include <future>
#include <optional>
#include <string_view>

#include "internal/api/api.h"
#include "internal/api/data_map.h"
#include "internal/api/record_fields.h"
#include "internal/json/json_reader.h"
#include "internal/json/json_record.h"
#include "internal/json/list_progress.h"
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

// kReadAlongsideBytes is the size of answer from which its steps are shared with other
// threads: for ten thousand jobs (twenty megabytes) writing, decoding, describing and
// rendering each take milliseconds to tens of them.
constexpr std::size_t kReadAlongsideBytes = std::size_t{1} << 20;

static_assert(httpclient::kBodyPadding >= json::kReadPadding, "the body is parsed where it lies");

// kJobsStart and kJobsEnd surround the jobs in the description of JobsData: its one
// field, a list.
constexpr std::string_view kJobsStart = "{Jobs:[";
constexpr std::string_view kJobsEnd = "]}";

void logParsedData(const std::string& description) { log::LineParts({"Parsed Data: ", description}); }

std::string describeJobsData(const JobsData& data, std::size_t answerSize) {
  std::string description;
  // About as long as the answer: reserved once rather than grown by copying.
  description.reserve(answerSize);
  AppendRecord(description, data, true);
  return description;
}

// Verdict tells the describing thread whether the answer decoded, once the raw line is
// out; leaving without a verdict counts as a failure, so that the thread never waits on.
class Verdict {
 public:
  ~Verdict() {
    if (!given_) promise_.set_value(false);
  }
  std::future<bool> Future() { return promise_.get_future(); }
  void Give(bool decoded) {
    given_ = true;
    promise_.set_value(decoded);
  }

 private:
  std::promise<bool> promise_;
  bool given_ = false;
};

// searchLargeAnswer reads an answer of kReadAlongsideBytes or more on three threads: one
// decodes it, one writes the description of each job as soon as it is decoded and then
// the "Parsed Data" line, and the caller's writes the raw line and then hands the jobs
// to whileLogging. The lines go out in the same order and with the same text as when
// one thread does it all.
Result<std::vector<Job>> searchLargeAnswer(const httpclient::Response& response,
                                           FunctionRef<void(const std::vector<Job>&)> whileLogging) {
  const std::string& body = response.body;
  // Declared before the threads that use them, so that they outlive both.
  JobsResponse decoded;
  json::ListProgress progress(json::ListProgress::Of<Job>{});
  std::optional<parallel::SideTask<void>> describing;
  Verdict verdict;
  describing.emplace([&decoded, &progress, outcome = verdict.Future().share(), size = body.size()] {
    std::string description;
    description.reserve(size);
    description += kJobsStart;
    bool followedAll;
    {
      ListText jobs(description, true);
      followedAll = progress.Follow<Job>([&](const Job& job) { jobs.Add(job); });
    }
    if (!outcome.get()) return;
    if (followedAll) {
      description += kJobsEnd;
    } else {
      // The list changed while it was being decoded: described again as it ended up.
      description = describeJobsData(decoded.Data, size);
    }
    logParsedData(description);
  });
  parallel::SideTask<Status> decoding([&] {
    struct Finished {
      json::ListProgress& progress;
      ~Finished() { progress.Finish(); }
    } finished{progress};
    return json::DecodeRecordInto(json::PaddedText(body), decoded, &progress);
  });
  // The answer may be many megabytes: it goes out behind the label without being copied,
  // into the pages that earlier lines of the log took.
  log::LetWrittenLinesGo();
  log::LineParts({"Raw API Response: ", body});
  Status st = decoding.Get();
  verdict.Give(st.has_value());
  if (!st) return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(st.error())));
  whileLogging(decoded.Data.Jobs);
  describing->Get();
  return std::move(decoded.Data.Jobs);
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
  if (response->status == 200 && body.size() >= kReadAlongsideBytes) return searchLargeAnswer(*response, whileLogging);
  log::LineParts({"Raw API Response: ", body});
  if (response->status != 200) return std::unexpected(ResponseFailure("failed to search jobs", *response));
  Result<JobsResponse> decoded = json::DecodeRecord<JobsResponse>(json::PaddedText(body));
  if (!decoded) return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(decoded.error())));
  logParsedData(describeJobsData(decoded->Data, body.size()));
  whileLogging(decoded->Data.Jobs);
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
