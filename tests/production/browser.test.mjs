// The console as an office uses it in production, run by tests/production/cluster inside
// its namespaces: Chromium over HTTPS through nginx, two instances started as the
// package's unit starts them, the platform behind TLS. The instances' own logs, nginx's
// log of which instance answered and the platform's log of who called tell what happened.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { chromiumArgs, htmxFile, htmxURL } from '../e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(path.join(here, '../e2e/package.json'))('playwright-core');

const work = process.env.ORVANTA_PRODUCTION_WORK;
const packageRoot = process.env.ORVANTA_PRODUCTION_ROOT;
const logs = path.join(work, 'logs');
const consoleURL = 'https://console.orvanta.test';
const instances = { a: '10.77.0.11', b: '10.77.0.12' };
const demo = { email: 'office@orvanta.test', password: 'orvanta-demo' };

// Console instances, each in its namespace, logging to logs/<logName>.log as the journal would.
const running = new Map();
async function startInstance(name, { trustTestCA, logName = name }) {
  assert.ok(!running.has(name), `instance ${name} is already running`);
  const log = fs.openSync(path.join(logs, `${logName}.log`), 'a');
  const args = ['netns', 'exec', name, path.join(here, 'instance'), packageRoot, path.join(work, 'certs', 'bundle.crt')];
  if (trustTestCA) args.push('--trust-test-ca');
  const child = spawn('ip', args, { stdio: ['ignore', log, log] });
  fs.closeSync(log);
  running.set(name, child);
  const deadline = Date.now() + 10000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`instance ${name} exited with ${child.exitCode}:\n${instanceLog(logName)}`);
    try {
      await (await fetch(`http://${instances[name]}:8080/static/css/styles.css`)).arrayBuffer();
      return;
    } catch {
      if (Date.now() > deadline) throw new Error(`instance ${name} did not answer:\n${instanceLog(logName)}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
}
async function stopInstance(name) {
  const child = running.get(name);
  running.delete(name);
  if (child.exitCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await exited;
}

const readLog = (file) => (fs.existsSync(path.join(logs, file)) ? fs.readFileSync(path.join(logs, file), 'utf8') : '');
const instanceLog = (name) => readLog(`${name}.log`);
// The console writes the URL of every platform call to standard output, ended by a line
// feed (other debugging texts before it may lack theirs).
const platformCalls = (name) => instanceLog(name).match(/https:\/\/platform\.orvanta\.test\/api\/\S*$/gm) ?? [];
// nginx's log of the browser's requests: "METHOD URI STATUS upstream=ADDRESS:PORT[, ...]";
// the last address is the instance that answered, any before it did not take the request.
function proxied() {
  return readLog('proxy-access.log').split('\n').filter(Boolean).map((line) => {
    const [method, uri, status] = line.split(' ');
    const answered = line.slice(line.indexOf('upstream=') + 'upstream='.length).split(', ').at(-1);
    return { method, uri, status, instance: Object.keys(instances).find((n) => answered === `${instances[n]}:8080`) };
  });
}
// The platform's nginx log: "CALLER METHOD URI STATUS".
const platformLog = () => readLog('platform-access.log').split('\n').filter(Boolean).map((l) => l.split(' '));

// fetchRaw GETs url through nginx as sent, without unpacking: { status, headers, body }.
function fetchRaw(url, headers) {
  const ca = fs.readFileSync(path.join(work, 'certs', 'ca.pem'));
  return new Promise((resolve, reject) => {
    https.get(url, { ca, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    }).on('error', reject);
  });
}

let browser;
let page;

before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: chromiumArgs,
    // Trusts the test CA through the NSS database in this HOME, and nothing else changed.
    env: { ...process.env, HOME: path.join(work, 'home') },
  });
  const context = await browser.newContext();
  const htmx = fs.readFileSync(htmxFile);
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url === htmxURL) {
      return route.fulfill({ status: 200, contentType: 'text/javascript', headers: { 'Access-Control-Allow-Origin': '*' }, body: htmx });
    }
    if (url.startsWith(consoleURL) || url.startsWith(`http://${instances.a}:8080`)) return route.continue();
    return route.abort();
  });
  page = await context.newPage();
  page.setDefaultTimeout(15000);
});

after(async () => {
  await browser?.close();
  for (const name of [...running.keys()]) await stopInstance(name);
});

async function searchInvoice(term) {
  const answered = page.waitForResponse((r) => r.url().includes('/invoices?search='));
  await page.fill('input[name=search]', '');
  await page.type('input[name=search]', term);
  return answered;
}

// Filters the jobs by status and tag; returns the rows' texts.
async function filterJobs(status, tag) {
  const form = page.locator('#filter-form');
  await form.locator('select[name=status]').selectOption(status);
  await form.locator('input[name=tags]').fill(tag);
  const answered = page.waitForResponse((r) => r.url().includes('/jobs?'));
  await form.locator('button[type=submit]').click();
  assert.equal((await answered).status(), 200);
  const rows = page.locator('#job-results table tbody tr');
  await rows.first().waitFor();
  return rows.allInnerTexts();
}

describe('the console in production', () => {
  test('a console that does not trust the platform\'s CA refuses it: sign-in shows the TLS error', async () => {
    await startInstance('a', { trustTestCA: false, logName: 'a-untrusting' });
    try {
      await page.goto(`http://${instances.a}:8080/login`);
      await page.fill('#email', demo.email);
      await page.fill('#password', demo.password);
      await page.click('button[type=submit]');
      const message = page.locator('#login-message .error');
      await message.waitFor();
      const text = await message.innerText();
      assert.match(text, /^Login failed: Post "https:\/\/platform\.orvanta\.test\/api\/auth": [sS]SL certificate problem: unable to get local issuer certificate$/);
      console.log(`untrusting console: ${text}`);
      assert.ok(!platformLog().some(([caller]) => caller === instances.a), 'the untrusting console reached the platform');
    } finally {
      await stopInstance('a');
    }
  });

  let signedInOn;
  let otherInstance;

  test('signing in over HTTPS through nginx; the session cookie is Secure', async () => {
    await startInstance('a', { trustTestCA: true });
    await startInstance('b', { trustTestCA: true });
    // nginx adds HSTS over TLS; the console's own security headers pass through.
    const headers = await (await page.goto(`${consoleURL}/login`)).allHeaders();
    assert.equal(headers['strict-transport-security'], 'max-age=31536000');
    assert.match(headers['content-security-policy'], /frame-ancestors 'none'/);
    assert.equal(headers['x-frame-options'], 'DENY');
    await page.fill('#email', demo.email);
    await page.fill('#password', demo.password);
    await page.click('button[type=submit]');
    await page.waitForURL(`${consoleURL}/`);
    await page.locator('#content h2', { hasText: 'Dashboard' }).waitFor();

    const [cookie] = (await page.context().cookies(consoleURL)).filter((c) => c.name === 'PHPSESSID');
    assert.ok(cookie, 'no session cookie');
    assert.equal(cookie.secure, true);
    assert.equal(cookie.httpOnly, true);

    const signIns = proxied().filter((r) => r.method === 'POST' && r.uri === '/login');
    assert.equal(signIns.length, 1);
    signedInOn = signIns[0].instance;
    otherInstance = signedInOn === 'a' ? 'b' : 'a';
    console.log(`signed in on instance ${signedInOn}`);
  });

  test('a large page travels gzip-compressed through nginx and unpacks to the bytes sent uncompressed', async () => {
    const [cookie] = (await page.context().cookies(consoleURL)).filter((c) => c.name === 'PHPSESSID');
    const headers = { Cookie: `PHPSESSID=${cookie.value}`, 'HX-Request': 'true' };
    const url = `${consoleURL}/jobs?status=all`;
    const plain = await fetchRaw(url, headers);
    const packed = await fetchRaw(url, { ...headers, 'Accept-Encoding': 'gzip' });
    assert.equal(plain.status, 200);
    assert.equal(packed.status, 200);
    assert.equal(plain.headers['content-encoding'], undefined);
    assert.equal(packed.headers['content-encoding'], 'gzip');
    assert.match(packed.headers['content-type'], /^text\/html/);
    assert.match(packed.headers.vary ?? '', /Accept-Encoding/);
    assert.ok(plain.body.length > 20000, `the job list is only ${plain.body.length} bytes`);
    assert.ok(packed.body.length * 4 < plain.body.length, `${plain.body.length} bytes packed into ${packed.body.length}`);
    assert.ok(zlib.gunzipSync(packed.body).equals(plain.body), 'the unpacked page differs from the one sent uncompressed');
    console.log(`job list: ${plain.body.length} bytes, ${packed.body.length} compressed`);
  });

  test('searching and changing an invoice\'s status, a section page, filtering jobs: served by both instances', async () => {
    const results = page.locator('#invoice-search-results');
    await searchInvoice('INV-1007');
    await results.locator('h3', { hasText: 'Invoice Details' }).waitFor();
    assert.match(await results.innerText(), /Status: draft/);
    page.once('dialog', (d) => d.accept());
    const put = page.waitForResponse((r) => r.request().method() === 'PUT');
    await results.locator('button', { hasText: 'Ok Invoice' }).click();
    assert.equal((await put).status(), 200);
    await results.locator('p', { hasText: 'Status: ok' }).waitFor();

    // A section page, read from the packaged working directory on each request.
    const section = page.waitForResponse((r) => r.url() === `${consoleURL}/contacts`);
    await page.locator('.sidebar a', { hasText: /^Contacts$/ }).click();
    assert.equal((await section).status(), 200);
    await page.locator('#content', { hasText: 'Contacts' }).waitFor();
    await page.locator('.sidebar a', { hasText: /^Dashboard$/ }).click();
    await page.locator('#filter-form').waitFor();

    const open = await filterJobs('open', 'urgent');
    assert.ok(open.length > 0);
    for (const row of open) assert.doesNotMatch(row, /closed|completed|cancelled/);

    // Both answered the signed-in browser; the other one never signed it in, it asked the
    // platform once whether the session is valid and then served it.
    const served = proxied().filter((r) => r.uri !== '/login' && !r.uri.startsWith('/static/') && r.status === '200');
    for (const name of Object.keys(instances)) {
      assert.ok(served.some((r) => r.instance === name), `instance ${name} served no signed-in request`);
    }
    const validations = platformLog().filter(([caller, , uri]) => caller === instances[otherInstance] && uri === '/api/auth/validate');
    assert.ok(validations.length >= 1, `instance ${otherInstance} never asked the platform about the session`);
    assert.ok(!platformCalls(otherInstance).includes('https://platform.orvanta.test/api/auth'), `instance ${otherInstance} signed in itself`);
    assert.ok(platformCalls(otherInstance).some((url) => url.includes('/invoice') || url.includes('/job')));
    console.log(`instance ${otherInstance} admitted the browser signed in on ${signedInOn} after ${validations.length} validation(s)`);
  });

  test('with the instance that signed the browser in stopped, the browser goes on through the other', async () => {
    await stopInstance(signedInOn);
    const before = proxied().length;

    const results = page.locator('#invoice-search-results');
    const answer = await searchInvoice('INV-1001');
    assert.equal(answer.status(), 200);
    await results.locator('h3', { hasText: 'Invoice Details' }).waitFor();
    assert.match(await results.innerText(), /Invoice Number: INV-1001/);
    assert.ok((await filterJobs('all', 'urgent')).length > 0);
    assert.equal(page.url(), `${consoleURL}/`);

    const afterStop = proxied().slice(before);
    assert.ok(afterStop.length > 0);
    assert.deepEqual([...new Set(afterStop.map((r) => r.instance))], [otherInstance]);
    assert.ok(!afterStop.some((r) => r.uri === '/login'), 'the browser was sent to sign in again');
    assert.equal(platformLog().filter(([, method, uri]) => method === 'POST' && uri === '/api/auth').length, 1);
  });

  test('signing out lands on the sign-in page and ends the session', async () => {
    await page.click('.logout-btn');
    await page.waitForURL(`${consoleURL}/login`);
    await page.goto(`${consoleURL}/`);
    assert.equal(page.url(), `${consoleURL}/login`);
    assert.ok(platformLog().some(([caller, method, uri]) => caller === instances[otherInstance] && method === 'DELETE' && uri === '/api/auth'));

    const counts = {};
    for (const r of proxied()) if (r.instance) counts[r.instance] = (counts[r.instance] ?? 0) + 1;
    for (const name of Object.keys(instances)) {
      console.log(`instance ${name}: ${counts[name] ?? 0} browser requests (nginx log), ${platformCalls(name).length} platform calls (own log)`);
    }
  });
});

// ---------------------------------------------------------------------------
// Restarts under load

const caPEM = () => fs.readFileSync(path.join(work, 'certs', 'ca.pem'));
// call makes one request to the console through nginx and gives its status, headers and
// whole body; it fails when the answer does not arrive whole.
function call(agent, method, target, headers = {}, body = '') {
  return new Promise((resolve, reject) => {
    const req = https.request({ host: 'console.orvanta.test', port: 443, method, path: target, agent, headers: { ...headers, 'Content-Length': Buffer.byteLength(body) } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        if (!res.complete) return reject(new Error(`${method} ${target}: answer cut off`));
        resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') });
      });
      res.on('error', reject);
    });
    req.on('error', reject);
    req.setTimeout(20000, () => req.destroy(new Error(`${method} ${target}: no answer in 20 s`)));
    req.end(body);
  });
}

// servedAgain waits until nginx sends requests to a restarted instance again: it passes
// over an instance for 10 s (its fail_timeout) once a connection to it was refused.
async function servedAgain(name, since) {
  const deadline = Date.now() + 30000;
  while (!logLines('proxy-access.log').slice(since).some((l) => l.endsWith(`upstream=${instances[name]}:8080`))) {
    assert.ok(Date.now() < deadline, `nginx sent nothing to instance ${name} after its restart`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const stoppedLines = (name) => instanceLog(name).match(/^\S+ \S+ Server stopped: .*$/gm) ?? [];
const logLines = (file) => readLog(file).split('\n').filter(Boolean);

describe('restarts under load', () => {
  test('each instance stopped with SIGTERM and started again under load: nothing fails, nothing is retried, every status change applied once', async () => {
    for (const name of Object.keys(instances)) if (!running.has(name)) await startInstance(name, { trustTestCA: true });
    const agent = new https.Agent({ ca: caPEM(), keepAlive: true, maxSockets: 32 });
    const signIn = await call(agent, 'POST', '/login', { 'Content-Type': 'application/x-www-form-urlencoded' },
      `email=${encodeURIComponent(demo.email)}&password=${encodeURIComponent(demo.password)}`);
    assert.equal(signIn.status, 303);
    const cookie = [signIn.headers['set-cookie']].flat().find((c) => c.startsWith('PHPSESSID=')).split(';')[0];

    const proxiedBefore = logLines('proxy-access.log').length;
    const proxyErrorsBefore = logLines('proxy-error.log').length;
    const platformBefore = platformLog().length;
    const stopsBefore = Object.fromEntries(Object.keys(instances).map((n) => [n, stoppedLines(n).length]));

    let loading = true;
    const failures = [];
    let changes = 0;
    let searches = 0;
    let rows;
    const htmx = { Cookie: cookie, 'HX-Request': 'true' };
    // Four writers flip an invoice each between draft and ok; two readers search every job.
    const writers = [5021, 5022, 5023, 5024].map(async (id) => {
      for (let i = 0; loading; i++) {
        const status = i % 2 === 0 ? 'ok' : 'draft';
        try {
          const r = await call(agent, 'PUT', `/${status}-invoice/${id}`, htmx);
          if (r.status !== 200 || !r.body.includes(`Status:</strong> ${status}<`)) failures.push(`PUT ${status} ${id}: ${r.status}`);
          changes++;
        } catch (e) {
          failures.push(e.message);
        }
      }
    });
    const readers = [0, 1].map(async () => {
      while (loading) {
        try {
          const r = await call(agent, 'GET', '/jobs?refNumber=&name=&status=all&tags=&dueByBegin=&dueByEnd=', htmx);
          const found = (r.body.match(/<tr/g) ?? []).length;
          rows ??= found;
          if (r.status !== 200 || found !== rows || !r.body.includes('</table>')) failures.push(`job search: ${r.status}, ${found} rows`);
          searches++;
        } catch (e) {
          failures.push(e.message);
        }
        await new Promise((r) => setTimeout(r, 100));
      }
    });

    const pause = (ms) => new Promise((r) => setTimeout(r, ms));
    const stopTimes = {};
    // Both instances take requests before the first stops.
    for (const name of Object.keys(instances)) await servedAgain(name, proxiedBefore);
    await pause(2000);
    for (const name of Object.keys(instances)) {
      const started = Date.now();
      await stopInstance(name);
      stopTimes[name] = Date.now() - started;
      const since = logLines('proxy-access.log').length;
      await startInstance(name, { trustTestCA: true });
      await servedAgain(name, since);
      await pause(1000);
    }
    loading = false;
    await Promise.all([...writers, ...readers]);
    agent.destroy();

    assert.deepEqual(failures, []);
    assert.ok(rows > 200, `a job search found ${rows} rows`);
    // Each instance stopped in order, saying how many requests it finished.
    let finished = 0;
    for (const name of Object.keys(instances)) {
      const lines = stoppedLines(name).slice(stopsBefore[name]);
      assert.equal(lines.length, 1, `instance ${name}: ${lines}`);
      const m = lines[0].match(/Server stopped: (\d+) requests? finished$/);
      assert.ok(m, lines[0]);
      finished += Number(m[1]);
      console.log(`instance ${name}: stopped in ${stopTimes[name]} ms: ${lines[0].slice(20)}`);
    }
    assert.ok(finished > 0, 'no request was in flight at a stopped instance');
    // nginx passed no request on to the other instance after one had taken it: a second
    // address in its log is a connection the stopped instance refused, as its error log says.
    const proxiedNow = logLines('proxy-access.log').slice(proxiedBefore);
    const passedOn = proxiedNow.filter((l) => l.includes(', '));
    const upstreamErrors = logLines('proxy-error.log').slice(proxyErrorsBefore).filter((l) => l.includes('upstream'));
    const refused = upstreamErrors.filter((l) => l.includes('connect() failed (111: Connection refused) while connecting to upstream'));
    assert.deepEqual(upstreamErrors.filter((l) => !refused.includes(l)), []);
    assert.ok(passedOn.length <= refused.length, `${passedOn.length} requests passed on, ${refused.length} refused connections`);
    // Every status change reached the platform exactly once.
    const applied = platformLog().slice(platformBefore).filter(([, method, uri, status]) => method === 'PUT' && uri.startsWith('/api/invoice/') && status === '200');
    assert.equal(applied.length, changes);
    console.log(`under load: ${changes} status changes applied once each, ${searches} job searches of ${rows} rows, requests finished by the stopping instances: ${finished}, requests passed on after a refused connection: ${passedOn.length}`);
  });
});
