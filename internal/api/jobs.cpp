#include "internal/api/jobs.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <utility>
#include <string_view>

#include "internal/api/answer_budget.h"
#include "internal/api/api.h"
#include "internal/api/data_map.h"
#include "internal/json/json_node.h"
#include "internal/log/logger.h"
#include "internal/record/field_types.h"
#include "internal/record/list_progress.h"
#include "internal/sys/memory.h"

namespace orvanta::api {

std::array<std::string_view, 7> TextParts(const Address& a) {
  return {a.Street, ", ", a.City, ", ", a.State, " ", a.PostalCode};
}

std::string String(const Address& a) { return record::Text(a); }

std::string DescribeJobsData(const JobsData& data) { return record::Describe(data, true); }

Value JobsValue(std::shared_ptr<const std::vector<Job>> jobs) {
  if (!jobs) return Value(Value::List{});
  return record::ToValue(std::move(jobs));
}

static_assert(httpclient::kBodyPadding >= json::kReadPadding, "the answer is parsed where it lies");

namespace {

// kAlongsideBytes is the answer size from which a search shares its steps with a second
// thread: for ten thousand jobs (twenty megabytes) writing the raw line and describing
// the jobs take milliseconds each, far more than starting a thread.
constexpr std::size_t kAlongsideBytes = std::size_t{1} << 20;

// kJobsStart and kJobsEnd surround the jobs in the description of JobsData: its one
// field, a list.
constexpr std::string_view kJobsStart = "{Jobs:[";
constexpr std::string_view kJobsEnd = "]}";

void logRawAnswer(std::string_view body) { log::LineParts({"Raw API Response: ", body}); }

void logParsedData(const record::DescriptionBuffer& description) {
  log::LineParts({"Parsed Data: ", std::string_view(description.data(), description.size())});
}

// JobsText collects the description of JobsData{jobs} one job at a time; the text is
// about as long as the answer, so its room is taken once from the answer's size.
class JobsText {
 public:
  explicit JobsText(std::size_t answerSize) {
    text_.reserve(answerSize);
    record::append(text_, kJobsStart);
  }
  void Add(const Job& job) {
    if (!empty_) text_.push_back(' ');
    empty_ = false;
    record::AppendDescription(text_, job, true);
  }
  // Done ends the list and gives the whole description.
  const record::DescriptionBuffer& Done() {
    record::append(text_, kJobsEnd);
    return text_;
  }

 private:
  record::DescriptionBuffer text_;
  bool empty_ = true;
};

// kWarmFor is how long after a search the memory that it left free is taken to be still
// in the process: the loops give free memory back after about a second of idle (LoopPool).
constexpr std::chrono::milliseconds kWarmFor{500};

// AnswerRelease frees a large answer once it is both logged and parsed, on whichever
// thread is done with it last, so that the decoding need not wait for the raw line.
// With forgetPages its pages go back to the system first: kept, they would sit beside
// the records and the description that follow, and a search would hold twice its
// answer. Right after a like search that costs time and saves nothing: the records are
// then built in memory that search left, which is in the process either way, and pages
// given back would only be faulted in again, one by one.
class AnswerRelease {
 public:
  AnswerRelease(std::string& body, bool forgetPages) : body_(body), forgetPages_(forgetPages) {}
  // Done tells that one of the two is done with the answer.
  void Done() {
    if (users_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (forgetPages_) sys::ForgetPages(body_.data(), body_.capacity());
    std::string().swap(body_);
  }

 private:
  std::string& body_;
  const bool forgetPages_;
  std::atomic<int> users_{2};
};

// decodeLargeAnswer decodes an answer of kAlongsideBytes or more on two threads: a second
// one writes the raw line and then describes each job as soon as it is decoded, and this
// one decodes. The answer goes once it is both logged and parsed (AnswerRelease), before
// most of the records are built: the raw line takes about as long as the parse.
// The lines go out in the same order and with the same text as when one thread does it
// all: the "Parsed Data" line only once the answer has decoded.
Result<std::vector<Job>> decodeLargeAnswer(std::string& body, bool forgetPages) {
  const std::size_t answerSize = body.size();
  // Declared before the thread that reads them, so that they outlive it.
  JobsResponse decoded;
  record::ListProgress progress(record::ListProgress::Of<Job>{});
  AnswerRelease release(body, forgetPages);
  auto describing = std::async(std::launch::async, [&] {
    {
      // The answer may go once the raw line is out, or once its writing failed.
      struct RawLine {
        AnswerRelease& release;
        ~RawLine() { release.Done(); }
      } rawLine{release};
      logRawAnswer(body);
    }
    std::optional<JobsText> text;
    const bool followedAll = progress.Follow<Job>([&](const Job& job) {
      if (!text) text.emplace(answerSize);
      text->Add(job);
    });
    return std::make_pair(std::move(text), followedAll);
  });
  Status st = [&] {
    // The reader learns that the decoding ended however it ends, so that it never waits on.
    struct Finishing {
      record::ListProgress& progress;
      ~Finishing() { progress.Finish(); }
    } finishing{progress};
    return record::DecodeJSONInto(json::PaddedText(body), decoded, &progress, [&] { release.Done(); });
  }();
  auto [text, followedAll] = describing.get();
  // An answer that did not parse was not released: it goes here.
  std::string().swap(body);
  if (!st) return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(st.error())));
  if (!followedAll || !text) {
    // The list changed while it was being decoded, or has no jobs: described as it ended up.
    text.emplace(answerSize);
    for (const Job& job : decoded.Data.Jobs) text->Add(job);
  }
  logParsedData(text->Done());
  return std::move(decoded.Data.Jobs);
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
  // Decoding holds a few times the answer: a share taken too small grows to it first.
  share.Fit(body.size());
  if (body.size() >= kAlongsideBytes) {
    const bool followsLikeSearch =
        platform_->DecodingBudget().GivenBackSince(body.size(), std::chrono::steady_clock::now() - kWarmFor);
    return decodeLargeAnswer(body, !followsLikeSearch);
  }
  logRawAnswer(body);
  Result<JobsResponse> decoded = record::DecodeJSON<JobsResponse>(json::PaddedText(body));
  if (!decoded) return std::unexpected(Error::Wrap("error unmarshalling response: ", std::move(decoded.error())));
  JobsText text(body.size());
  for (const Job& job : decoded->Data.Jobs) text.Add(job);
  logParsedData(text.Done());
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
