// job_phases times the steps of a job search one at a time, on one thread, over a saved
// platform answer: parsing it, building the records from the parsed document, decoding
// it (the two together), describing the records for the log, rendering the results page
// and freeing the records. Unlike console_micro it leaves out the network, the log file
// and the threads, so that a change to one step shows in that step's own figures, as CPU
// time, and the figures hardly move from run to run.
//
//   curl -s -H "Cookie: ..." "$api/job?status=all" -o jobs.json
//   job_phases jobs.json [rounds]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>

#include <malloc.h>

#include "internal/api/jobs.h"
#include "internal/handlers/web/render.h"
#include "internal/http/buffered_response.h"
#include "internal/json/json_node.h"
#include "internal/record/field_types.h"
#include "internal/sys/memory.h"
#include "web_templates.h"

namespace {

using namespace orvanta;

// Mark is a point in time, in milliseconds of wall time and of the process's CPU time.
struct Mark {
  double wall;
  double cpu;
};

Mark now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  const double cpu = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  const double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return {wall, cpu};
}

// Phase collects one step's figures over the rounds.
struct Phase {
  const char* name;
  std::vector<double> wall = {}, cpu = {};
  void add(Mark from, Mark to) {
    wall.push_back(to.wall - from.wall);
    cpu.push_back(to.cpu - from.cpu);
  }
};

// heldMiB gives the bytes the allocator has handed out and not had back, in MiB: what the
// steps hold, without the noise of pages faulted in or kept free.
double heldMiB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: job_phases ANSWER.json [rounds]\n");
    return 2;
  }
  // As the console sets its allocator up, so that large buffers are reused.
  sys::KeepBuffersWarm();
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  auto templates = web::parseWebTemplates();
  if (!templates) {
    std::fprintf(stderr, "templates: %s\n", templates.error().message.c_str());
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  std::string body = read.str();
  const std::size_t size = body.size();
  body.reserve(size + json::kReadPadding);
  body.append(json::kReadPadding, '\0');
  body.resize(size);

  Phase parse{"parse alone"}, records{"records only"}, decode{"decode"}, describe{"describe"}, render{"render"},
      release{"release"};
  std::size_t jobs = 0, descriptionBytes = 0, pageBytes = 0;
  // Held memory beyond the answer itself: the parsed document, the records with and
  // without the description, with the page.
  double heldBase = 0, heldParsed = 0, heldRecords = 0, heldDescribed = 0, heldRendered = 0;
  for (int round = 0; round < rounds; ++round) {
    Mark p0 = now();
    heldBase = heldMiB();
    Status parsed = json::VisitDocument(json::PaddedText(body), [&](const json::Node&) -> Status {
      heldParsed = std::max(heldParsed, heldMiB() - heldBase);
      return {};
    });
    parse.add(p0, now());
    if (!parsed) {
      std::fprintf(stderr, "parsing failed: %s\n", parsed.error().message.c_str());
      return 1;
    }
    {
      // The records only: built from the parsed document, timed without the parse, and
      // freed outside the timing.
      api::JobsResponse scratch;
      Status built = json::VisitDocument(json::PaddedText(body), [&](const json::Node& root) -> Status {
        Mark r0 = now();
        Status st = record::FieldType<api::JobsResponse>::Decode(root, scratch, record::Where{});
        records.add(r0, now());
        return st;
      });
      if (!built) {
        std::fprintf(stderr, "decoding failed: %s\n", built.error().message.c_str());
        return 1;
      }
    }
    Mark t0 = now();
    auto decoded = record::DecodeJSON<api::JobsResponse>(json::PaddedText(body));
    Mark t1 = now();
    if (!decoded) {
      std::fprintf(stderr, "decoding failed: %s\n", decoded.error().message.c_str());
      return 1;
    }
    heldRecords = heldMiB() - heldBase;
    std::string description = api::DescribeJobsData(decoded->Data);
    Mark t2 = now();
    heldDescribed = heldMiB() - heldBase;
    auto list = std::make_shared<const std::vector<api::Job>>(std::move(decoded->Data.Jobs));
    http::BufferedResponse w;
    Value::Map page{{"Title", "Jobs"}, {"Jobs", api::JobsValue(list)}};
    Status st = handlers::web::render(w, *templates, "job_search_results", Value(std::move(page)));
    Mark t3 = now();
    heldRendered = heldMiB() - heldBase;
    if (!st) {
      std::fprintf(stderr, "rendering failed: %s\n", st.error().message.c_str());
      return 1;
    }
    jobs = list->size();
    descriptionBytes = description.size();
    pageBytes = w.Body().size();
    list.reset();
    Mark t4 = now();
    decode.add(t0, t1);
    describe.add(t1, t2);
    render.add(t2, t3);
    release.add(t3, t4);
  }
  std::printf("%zu jobs, %zu bytes answered, %zu bytes described, %zu bytes of page; medians of %d rounds:\n", jobs,
              size, descriptionBytes, pageBytes, rounds);
  for (const Phase* phase : {&parse, &records, &decode, &describe, &render, &release}) {
    std::printf("  %-12s wall %6.1f ms  cpu %6.1f ms\n", phase->name, median(phase->wall), median(phase->cpu));
  }
  std::printf(
      "held beyond the answer (%.1f MiB): parsed document %.1f MiB (a new parser, allocated rather than touched); last "
      "round: records %.1f MiB, "
      "records and description %.1f MiB, records and page %.1f MiB\n",
      static_cast<double>(size) / (1024.0 * 1024.0), heldParsed, heldRecords, heldDescribed, heldRendered);
}
