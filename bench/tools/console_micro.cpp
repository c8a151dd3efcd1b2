// console_micro runs the console's whole request path in one process, on a loopback port
// of its own, and times a search through it against the same lookup sent straight to the
// platform, alternating the two, so both sides meet the same machine load. The console's
// log lines go to a file, its debugging texts to /dev/null, as in a deployment.
//
//   console_micro --api http://127.0.0.1:PORT/api --mode jobs|invoice [--rounds N]
//                 [--requests N] [--log FILE] [--save FILE] [--email E --password P]
//
// jobs:    GET /jobs?status=all (htmx) against GET /api/job?status=all, one request
//          each per round; prints the median of each side and the ratio.
// invoice: GET /invoices?search=INV-1001 (htmx) against GET /api/invoice?invoiceNumber=
//          INV-1001, --requests of each per round; prints the medians and the difference.
//
// Beside wall time it prints the process's CPU time and minor page faults during each
// console request, which are steadier than wall time on a shared machine. --save writes
// the console's answer to the first request to a file, for checking that a change left
// the page (and, with --log, the log lines) byte for byte as they were.
//
// It is a measuring tool: POSIX calls (dup2) are fine here, unlike in the console itself.

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/web/routes.h"
#include "internal/api/platform_client.h"
#include "internal/http/router.h"
#include "internal/http/server.h"
#include "internal/httpclient/curl_handles.h"
#include "internal/middleware/auth_middleware.h"
#include "internal/sys/memory.h"
#include "web_templates.h"

using namespace orvanta;

namespace {

struct Options {
  std::string api;
  std::string mode = "jobs";
  int rounds = 7;
  int requests = 200;
  std::string log = "/tmp/console_micro.log";
  std::string email = "office@orvanta.test";
  std::string password = "orvanta-demo";
  // save names a file that receives the console's answer body to the warm-up request.
  std::string save;
};

[[noreturn]] void die(std::string_view why) {
  std::fprintf(stdout, "console_micro: %.*s\n", static_cast<int>(why.size()), why.data());
  std::exit(2);
}

// Fetcher is one kept-alive client connection that throws the answer's body away, as
// curl -o /dev/null does.
class Fetcher {
 public:
  Fetcher() : h_(curl_easy_init()) {
    curl_easy_setopt(h_.get(), CURLOPT_WRITEFUNCTION, &Fetcher::discard);
    curl_easy_setopt(h_.get(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h_.get(), CURLOPT_HEADERFUNCTION, &Fetcher::header);
    curl_easy_setopt(h_.get(), CURLOPT_HEADERDATA, this);
  }

  // Get fetches url with the given header lines and gives the seconds it took.
  double Get(const std::string& url, const std::vector<std::string>& headers, const std::string* postBody = nullptr) {
    httpclient::CurlSlist list;
    for (const std::string& h : headers) list.reset(curl_slist_append(list.release(), h.c_str()));
    curl_easy_setopt(h_.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_.get(), CURLOPT_HTTPHEADER, list.get());
    if (postBody) {
      curl_easy_setopt(h_.get(), CURLOPT_POSTFIELDS, postBody->c_str());
    } else {
      curl_easy_setopt(h_.get(), CURLOPT_HTTPGET, 1L);
    }
    bytes_ = 0;
    body_.clear();
    cookies_.clear();
    auto start = std::chrono::steady_clock::now();
    CURLcode rc = curl_easy_perform(h_.get());
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_easy_setopt(h_.get(), CURLOPT_HTTPHEADER, nullptr);
    if (rc != CURLE_OK) die(std::string("fetch failed: ") + url + ": " + curl_easy_strerror(rc));
    long code = 0;
    curl_easy_getinfo(h_.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code >= 400) die("status " + std::to_string(code) + " from " + url);
    return took;
  }

  std::size_t bytes() const { return bytes_; }
  // keep makes the next answers' bodies stay in body() instead of being thrown away.
  void keep(bool on) { keep_ = on; }
  const std::string& body() const { return body_; }
  // sessionCookie gives the PHPSESSID=... pair of the last answer's Set-Cookie, if any.
  const std::string& sessionCookie() const { return cookies_; }

 private:
  static std::size_t discard(char* data, std::size_t size, std::size_t n, void* self) {
    auto* f = static_cast<Fetcher*>(self);
    f->bytes_ += size * n;
    if (f->keep_) f->body_.append(data, size * n);
    return size * n;
  }
  static std::size_t header(char* data, std::size_t size, std::size_t n, void* self) {
    std::string_view line(data, size * n);
    constexpr std::string_view kSetCookie = "set-cookie: phpsessid=";
    if (line.size() > kSetCookie.size()) {
      std::string lowered(line.substr(0, kSetCookie.size()));
      for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lowered == kSetCookie) {
        std::string_view pair = line.substr(std::string_view("set-cookie: ").size());
        pair = pair.substr(0, pair.find_first_of(";\r\n"));
        static_cast<Fetcher*>(self)->cookies_ = std::string(pair);
      }
    }
    return size * n;
  }

  httpclient::CurlEasy h_;
  std::size_t bytes_ = 0;
  bool keep_ = false;
  std::string body_;
  std::string cookies_;
};

// Usage is this process's CPU time and minor page faults so far: less sensitive to other
// load on the machine than wall time, so a better guide when comparing two builds.
struct Usage {
  double cpu = 0;
  long faults = 0;
  static Usage Now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return Usage{seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_minflt};
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string urlEncode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + std::string(a));
      return argv[++i];
    };
    if (a == "--api")
      o.api = next();
    else if (a == "--mode")
      o.mode = next();
    else if (a == "--rounds")
      o.rounds = std::atoi(next().c_str());
    else if (a == "--requests")
      o.requests = std::atoi(next().c_str());
    else if (a == "--log")
      o.log = next();
    else if (a == "--email")
      o.email = next();
    else if (a == "--password")
      o.password = next();
    else if (a == "--save")
      o.save = next();
    else
      die("unknown argument " + std::string(a));
  }
  if (o.api.empty()) die("--api is required");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  sys::KeepBuffersWarm();  // as the console does
  Options options = parse(argc, argv);
  // The fetchers' handles are made on this thread while the server's threads run.
  httpclient::CurlGlobal curl;

  // The report goes to the original standard output; the console's own standard output
  // (debugging texts) goes to /dev/null and its standard error (the log) to the file.
  int report = dup(1);
  std::FILE* out = fdopen(report, "w");
  int devnull = open("/dev/null", O_WRONLY);
  int logFile = open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!out || devnull < 0 || logFile < 0) die("cannot set up the output files");
  dup2(devnull, 1);
  dup2(logFile, 2);

  if (Status st = orvanta::web::InitializeWebTemplates(); !st) die(st.error().message);
  Result<fs::FS> staticFS = orvanta::web::GetStaticFS();
  if (!staticFS) die(staticFS.error().message);
  const app::Dependencies deps{
      .sessions = middleware::SessionStore(),
      .templates = orvanta::web::WebTemplates(),
      .staticFiles = *staticFS,
      .platform = api::NewPlatformClient(options.api),
  };
  http::Router router;
  app::RegisterRoutes(router, app::ConsolePages(deps));
  http::Server server([&router](http::ResponseWriter& w, const http::Request& r) { router.ServeHTTP(w, r); });
  if (Status st = server.Listen("127.0.0.1:0"); !st) die(st.error().message);
  std::thread serving([&] { (void)server.Serve(); });
  const std::string console = "http://127.0.0.1:" + std::to_string(server.Port());

  Fetcher toConsole;
  Fetcher toPlatform;
  const std::string loginBody = "email=" + urlEncode(options.email) + "&password=" + urlEncode(options.password);
  toConsole.Get(console + "/login", {}, &loginBody);
  const std::string cookie = "Cookie: " + toConsole.sessionCookie();
  if (toConsole.sessionCookie().empty()) die("sign-in through the console gave no session cookie");

  std::string consoleURL;
  std::string platformURL;
  int perRound = 1;
  if (options.mode == "jobs") {
    consoleURL = console + "/jobs?status=all";
    platformURL = options.api + "/job?status=all";
  } else if (options.mode == "invoice") {
    consoleURL = console + "/invoices?search=INV-1001";
    platformURL = options.api + "/invoice?invoiceNumber=INV-1001";
    perRound = options.requests;
  } else {
    die("unknown mode " + options.mode);
  }
  const std::vector<std::string> consoleHeaders = {cookie, "HX-Request: true"};
  const std::vector<std::string> platformHeaders = {cookie};

  // One warm-up request each, so that connections stand and caches are filled.
  toConsole.keep(!options.save.empty());
  toConsole.Get(consoleURL, consoleHeaders);
  toConsole.keep(false);
  if (!options.save.empty()) {
    std::FILE* saved = std::fopen(options.save.c_str(), "wb");
    if (!saved) die("cannot write " + options.save);
    std::fwrite(toConsole.body().data(), 1, toConsole.body().size(), saved);
    std::fclose(saved);
  }
  toPlatform.Get(platformURL, platformHeaders);
  std::fprintf(out, "console answer %zu bytes, platform answer %zu bytes\n", toConsole.bytes(), toPlatform.bytes());

  std::vector<double> consoleRounds, platformRounds, cpuRounds, faultRounds;
  for (int round = 0; round < options.rounds; ++round) {
    std::vector<double> c, p, cpu, faults;
    for (int i = 0; i < perRound; ++i) {
      p.push_back(toPlatform.Get(platformURL, platformHeaders));
      Usage before = Usage::Now();
      c.push_back(toConsole.Get(consoleURL, consoleHeaders));
      Usage after = Usage::Now();
      cpu.push_back(after.cpu - before.cpu);
      faults.push_back(static_cast<double>(after.faults - before.faults));
    }
    cpuRounds.push_back(median(cpu));
    faultRounds.push_back(median(faults));
    consoleRounds.push_back(median(c));
    platformRounds.push_back(median(p));
    if (options.mode == "jobs") {
      std::fprintf(out, "round %d: console %.1f ms (cpu %.1f ms, %.0f faults), platform %.1f ms, %.2fx\n", round + 1,
                   c[0] * 1e3, cpu[0] * 1e3, faults[0], p[0] * 1e3, c[0] / p[0]);
    } else {
      std::fprintf(out, "round %d: console %.0f us, platform %.0f us, +%.0f us\n", round + 1, median(c) * 1e6,
                   median(p) * 1e6, (median(c) - median(p)) * 1e6);
    }
    std::fflush(out);
  }
  double c = median(consoleRounds), p = median(platformRounds);
  if (options.mode == "jobs") {
    std::fprintf(out, "median: console %.1f ms (cpu %.1f ms, %.0f faults), platform %.1f ms, %.2fx\n", c * 1e3,
                 median(cpuRounds) * 1e3, median(faultRounds), p * 1e3, c / p);
  } else {
    std::fprintf(out, "median: console %.0f us (cpu %.0f us), platform %.0f us, +%.0f us\n", c * 1e6,
                 median(cpuRounds) * 1e6, p * 1e6, (c - p) * 1e6);
  }
  std::fflush(out);
  server.Shutdown();
  serving.join();
  return 0;
}
