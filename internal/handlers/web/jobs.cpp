/*
 * Answers a job search: the query string becomes platform filters, the caller's session runs the
 * search, and the jobs found are rendered as a results fragment. A 401 from the platform ends the
 * web session instead, while other search failures are shown inside the fragment. A large result
 * goes to a shared background thread once rendering is over, so that freeing it need not hold up
 * the request.
 */
#include "internal/handlers/web/jobs.h"

#include <string>

#include "internal/api/api.h"
#include "internal/calendar/date.h"
#include "internal/handlers/web/late_release.h"
#include "internal/handlers/web/login.h"
#include "internal/handlers/web/render.h"
#include "internal/http/response.h"
#include "internal/log/logger.h"
#include "internal/middleware/auth_middleware.h"

namespace orvanta::handlers::web {

http::Values convertDatesToUnix(const http::Values& params) {
  http::Values cleanedParams;
  // Only the first value of each date key counts. As an example, dueByBegin=2024-01-01 becomes
  // 1704067200.
  for (std::string_view key : {std::string_view("dueByBegin"), std::string_view("dueByEnd")}) {
    std::string_view date = http::First(params, key);
    if (date.empty()) continue;
    Result<std::int64_t> seconds = calendar::ParseDateUnix(date);
    if (!seconds) {
      log::Debug("Error parsing " + std::string(key) + ": " + seconds.error().message + "\n");
      continue;
    }
    cleanedParams[std::string(key)].push_back(std::to_string(*seconds));
  }
  for (const auto& [key, values] : params) {
    // Both date keys were dealt with above; copying them here would put the raw text back beside
    // the seconds.
    if (key == "dueByBegin" || key == "dueByEnd") continue;
    for (const std::string& v : values) {
      if (!v.empty()) cleanedParams[key].push_back(v);
    }
  }
  return cleanedParams;
}

Result<std::vector<api::Job>> handleJobSearch(const http::Request& r, const std::shared_ptr<api::Session>& session) {
  http::Values filters = convertDatesToUnix(http::ParseQuery(r.rawQuery));
  Result<std::vector<api::Job>> jobs = session->SearchJobs(filters);
  // The 401 test in serveJobs reads the status of this wrapped error, so wrapping has to keep it.
  if (!jobs) return std::unexpected(Error::Wrap("error fetching jobs: ", std::move(jobs.error())));
  return jobs;
}

namespace {

// kLateReleaseJobs is the number of jobs from which a result is freed on a LateRelease
// thread: ten thousand take milliseconds to free, a few hundred take less than handing
// them over.
constexpr std::size_t kLateReleaseJobs = 1000;

void serveJobs(http::ResponseWriter& w, const http::Request& r, api::SessionStore& sessions, const tmpl::Set& templates,
               LateRelease& releases) {
  std::shared_ptr<api::Session> session = middleware::SessionFromContext(r);
  if (!session) return http::Error(w, "Unauthorized", 401);
  if (r.path != "/jobs") return http::Error(w, "Not Found", 404);

  Value::Map data{{"Title", "Jobs"}};
  Result<std::vector<api::Job>> jobs = handleJobSearch(r, session);
  // Taken before the move below empties the vector: 1000 jobs count as large, 999 do not.
  const bool large = jobs && jobs->size() >= kLateReleaseJobs;
  if (jobs) {
    data["Jobs"] = api::JobsValue(std::make_shared<const std::vector<api::Job>>(std::move(*jobs)));
  } else if (jobs.error().status == 401) {
    return platformEndedSession(w, r, sessions);
  } else {
    log::Printf("Error in job search: {}", jobs.error().message);
    data["Error"] = true;
    data["ErrorMsg"] = "Failed to fetch jobs. Please try again later.";
  }
  Value page(std::move(data));
  Status rendered = render(w, templates, "job_search_results", page);
  if (!rendered) {
    log::Printf("Template execution error: {}", rendered.error().message);
    http::Error(w, "Internal Server Error", 500);
  }
  // Must come after render, which reads page by reference.
  if (large) releases.Release(std::move(page));
}

}  // namespace

http::Handler JobsHandler(api::SessionStore& sessions, const tmpl::Set& templates) {
  // Shared because LateRelease cannot be copied while the handler can. The sessions and templates
  // are held by reference and must outlive the handler.
  auto releases = std::make_shared<LateRelease>();
  return [&sessions, &templates, releases](http::ResponseWriter& w, const http::Request& r) {
    serveJobs(w, r, sessions, templates, *releases);
  };
}

}  // namespace orvanta::handlers::web
