#pragma once
// The job search: the filter form's query becomes platform filters, and the matching
// jobs are rendered as the results fragment.

#include <memory>
#include <vector>

#include "internal/api/jobs.h"
#include "internal/errors/error.h"
#include "internal/http/handler.h"
#include "internal/http/url.h"

namespace orvanta::api {
class Session;
class SessionStore;
}  // namespace orvanta::api

namespace orvanta::tmpl {
class Set;
}

namespace orvanta::handlers::web {

// JobsHandler answers /jobs (GET and POST alike) with the job results fragment, rendered
// from templates. A search the platform refuses with 401 removes the caller's web session
// from sessions and sends the browser to /login. The handler and its copies share one
// LateRelease, which frees large results while their pages go out.
http::Handler JobsHandler(api::SessionStore& sessions, const tmpl::Set& templates);

// handleJobSearch reads the URL's query (never a body), turns it into filters and asks
// the platform for the matching jobs.
Result<std::vector<api::Job>> handleJobSearch(const http::Request& r, const std::shared_ptr<api::Session>& session);

// convertDatesToUnix drops empty values and replaces the first "dueByBegin" and
// "dueByEnd" dates (YYYY-MM-DD) by their Unix seconds at midnight UTC. A date that does
// not read is reported on standard output and left out.
http::Values convertDatesToUnix(const http::Values& params);

}  // namespace orvanta::handlers::web
