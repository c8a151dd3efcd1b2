-- report.lua: wrk script of the benchmark. It prints one machine-readable line at the end
-- ("WRK {json}") and, when BENCH_LIMIT is set, stops each wrk thread after that many
-- answers, so that a load is bounded in count as well as in time. BENCH_METHOD,
-- BENCH_BODY and BENCH_CONTENT_TYPE turn the request into a form POST.
local limit = tonumber(os.getenv("BENCH_LIMIT") or "0") or 0
local method = os.getenv("BENCH_METHOD")
local body = os.getenv("BENCH_BODY")
local contentType = os.getenv("BENCH_CONTENT_TYPE")

if method and method ~= "" then
  wrk.method = method
  wrk.body = body
  if contentType and contentType ~= "" then wrk.headers["Content-Type"] = contentType end
end

if limit > 0 then
  local answered = 0
  function response(status, headers, body)
    answered = answered + 1
    if answered >= limit then wrk.thread:stop() end
  end
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    'WRK {"requests":%d,"duration_us":%d,"bytes":%d,"errors":%d,"status_errors":%d,' ..
    '"p50_us":%d,"p90_us":%d,"p99_us":%d,"mean_us":%.1f,"max_us":%d}\n',
    summary.requests, summary.duration, summary.bytes,
    e.connect + e.read + e.write + e.timeout, e.status,
    latency:percentile(50), latency:percentile(90), latency:percentile(99), latency.mean, latency.max))
end
