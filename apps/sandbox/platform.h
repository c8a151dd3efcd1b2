#pragma once
// Platform is the sandbox stand-in for the Orvanta platform's REST API: it holds a data set
// in memory and answers the endpoints under /api that the console calls (sign-in and
// sign-out, invoices, job search, paperwork and deficiencies), with optional injected
// faults. Every request may run on its own thread.

#include <string>
#include <string_view>
#include <vector>

#include "apps/sandbox/dataset.h"
#include "apps/sandbox/faults.h"
#include "apps/sandbox/invoice_book.h"
#include "apps/sandbox/paperwork.h"
#include "apps/sandbox/session_table.h"
#include "internal/http/handler.h"

namespace orvanta::sandbox {

class Platform {
 public:
  explicit Platform(Dataset data, FaultOptions faults = {});
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // MakeHandler gives the handler that serves every request: it logs each one, applies the
  // faults drawn for it and answers. The handler refers to this Platform, which must
  // outlive every server that uses it.
  http::Handler MakeHandler();

  // Serve answers one request without logging it or injecting faults.
  void Serve(http::ResponseWriter& w, const http::Request& r);

 private:
  void serveWithFaults(http::ResponseWriter& w, const http::Request& r);
  void serveCutOff(http::ResponseWriter& w, const http::Request& r);

  void login(http::ResponseWriter& w, const http::Request& r);
  void validate(http::ResponseWriter& w, const http::Request& r);
  void logout(http::ResponseWriter& w, const http::Request& r);
  void invoicesByNumber(http::ResponseWriter& w, const http::Request& r, const User& user);
  void invoiceByID(http::ResponseWriter& w, std::string_view id, const User& user);
  void changeInvoiceStatus(http::ResponseWriter& w, const http::Request& r, std::string_view id, const User& user);
  void searchJobs(http::ResponseWriter& w, const http::Request& r);
  void jobPaperwork(http::ResponseWriter& w, std::string_view jobID);
  void deleteAttachment(http::ResponseWriter& w, std::string_view attachmentID);
  void jobDeficiencies(http::ResponseWriter& w, std::string_view jobID);

  // signedInUser gives the account of the request's live PHPSESSID session, or nullptr.
  const User* signedInUser(const http::Request& r) const;
  const User* findUser(std::string_view email) const;
  bool jobExists(std::int64_t id) const;

  std::vector<User> users_;
  std::vector<Job> jobs_;  // ascending id
  InvoiceBook invoices_;
  Paperwork paperwork_;
  SessionTable sessions_;
  FaultInjector faults_;
};

}  // namespace orvanta::sandbox
