// The console's browser protections as Chromium applies them: every page, fragment and
// file carries the security headers, no page or interaction breaks the content security
// policy, and another site cannot frame the console.

import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { consoleURL, openBrowser, startStack } from './harness.mjs';

const demo = { email: 'office@orvanta.test', password: 'orvanta-demo', invoice: 'INV-1007' };
const securityHeaders = {
  'x-content-type-options': 'nosniff',
  'x-frame-options': 'DENY',
  'referrer-policy': 'same-origin',
};

let stack;
let browser;
let newPage;

before(async () => {
  stack = await startStack();
  ({ browser, newPage } = await openBrowser());
});

after(async () => {
  await browser?.close();
  await stack?.stop();
});

// watchedPage gives a page that records every policy violation Chromium reports (as an
// event in the page and as a console message) and every answer of the console lacking a
// security header.
async function watchedPage() {
  const page = await newPage();
  const found = { violations: [], unprotected: [], answers: 0, pending: [] };
  await page.exposeBinding('reportViolation', (_source, v) => found.violations.push(v));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.reportViolation(`${e.violatedDirective} blocked ${e.blockedURI || 'inline'} in ${e.documentURI}`);
    });
  });
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) found.violations.push(m.text());
  });
  page.on('response', (r) => {
    if (!r.url().startsWith(consoleURL)) return;
    found.answers += 1;
    found.pending.push(r.allHeaders().then((headers) => {
      const missing = Object.entries(securityHeaders).filter(([name, value]) => headers[name] !== value).map(([name]) => name);
      if (!/frame-ancestors 'none'/.test(headers['content-security-policy'] ?? '')) missing.push('content-security-policy');
      if (missing.length) found.unprotected.push(`${r.request().method()} ${r.url()} ${r.status()}: ${missing.join(', ')}`);
    }));
  });
  return { page, found };
}

async function assertClean(found) {
  await Promise.all(found.pending);
  assert.ok(found.answers > 0, 'no answer of the console was seen');
  assert.deepEqual(found.violations, []);
  assert.deepEqual(found.unprotected, []);
}

describe('security headers in Chromium', () => {
  test('signing in, every section, the invoice tool, the job search and signing out break no policy', async () => {
    const { page, found } = await watchedPage();
    // A wrong password first: the error fragment.
    await page.goto(`${consoleURL}/login`);
    await page.fill('#email', demo.email);
    await page.fill('#password', 'not-the-password');
    await page.click('button[type=submit]');
    await page.locator('#login-message .error').waitFor();
    await page.fill('#password', demo.password);
    await page.click('button[type=submit]');
    await page.waitForURL(`${consoleURL}/`);
    await page.locator('#content h2', { hasText: 'Dashboard' }).waitFor();

    // htmx's own indicator rules (a <style> it inserts, admitted by its hash) apply.
    const opacity = await page.evaluate(() => getComputedStyle(document.querySelector('.htmx-indicator')).opacity);
    assert.equal(opacity, '0');

    // The invoice tool: search, confirm a status change.
    const searched = page.waitForResponse((r) => r.url().includes('/invoices?search='));
    await page.type('input[name=search]', demo.invoice);
    await searched;
    const results = page.locator('#invoice-search-results');
    await results.locator('h3', { hasText: 'Invoice Details' }).waitFor();
    page.once('dialog', (d) => d.accept());
    const put = page.waitForResponse((r) => r.request().method() === 'PUT');
    await results.locator('button', { hasText: 'Ok Invoice' }).click();
    assert.equal((await put).status(), 200);
    await results.locator('p', { hasText: 'Status: ok' }).waitFor();

    // The job search.
    const form = page.locator('#filter-form');
    await form.locator('select[name=status]').selectOption('open');
    const jobs = page.waitForResponse((r) => r.url().includes('/jobs?'));
    await form.locator('button[type=submit]').click();
    assert.equal((await jobs).status(), 200);
    await page.locator('#job-results table tbody tr').first().waitFor();

    // Every section through the sidebar (fragments), then each as a whole page (whatever
    // its status: the headers are what counts here).
    const links = await page.locator('.sidebar a').all();
    const paths = [];
    for (const link of links) {
      paths.push(await link.getAttribute('href'));
      const answered = page.waitForResponse((r) => r.request().headers()['hx-request'] === 'true');
      await link.click();
      assert.equal((await answered).status(), 200);
      await page.waitForFunction(() => !document.querySelector('.htmx-request'));
    }
    for (const path of paths) await page.goto(`${consoleURL}${path}`);

    // Files, the directory listing and answers that are not pages.
    for (const [path, status] of [['/static/css/styles.css', 200], ['/static/', 200], ['/no-such-page', 404], ['/static/none.css', 404]]) {
      assert.equal((await page.goto(`${consoleURL}${path}`)).status(), status, path);
    }

    await page.goto(`${consoleURL}/`);
    await page.click('.logout-btn');
    await page.waitForURL(`${consoleURL}/login`);
    // Signed out, a protected page is a 303 to the sign-in page.
    const redirected = page.waitForResponse((r) => r.status() === 303);
    await page.goto(`${consoleURL}/jobs`);
    assert.equal(new URL((await redirected).headers().location, consoleURL).pathname, '/login');
    assert.equal(page.url(), `${consoleURL}/login`);
    await assertClean(found);
    await page.context().close();
  });

  test('another site cannot show the console in a frame', async () => {
    const { page, found } = await watchedPage();
    // Another origin on this machine: a page of its own on another loopback port.
    const site = http.createServer((_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(`<!DOCTYPE html><iframe src="${consoleURL}/login"></iframe>`);
    });
    await new Promise((r) => site.listen(0, '127.0.0.1', r));
    const elsewhere = `http://127.0.0.1:${site.address().port}/`;
    await page.route(elsewhere, (route) => route.continue());
    const framed = page.waitForResponse((r) => r.url() === `${consoleURL}/login`);
    await page.goto(elsewhere);
    await framed;
    await page.waitForTimeout(300);
    site.close();
    const frame = page.frames().find((f) => f !== page.mainFrame());
    assert.ok(frame, 'no frame');
    assert.equal(await frame.locator('#email').count(), 0, 'the sign-in form shows inside another site');
    // Chromium names the policy that refused it, and nothing else.
    assert.ok(found.violations.some((v) => /frame-ancestors 'none'/.test(v)), found.violations.join('\n'));
    assert.ok(found.violations.every((v) => /frame-ancestors|X-Frame-Options/i.test(v)), found.violations.join('\n'));
    found.violations.length = 0;
    await assertClean(found);
    await page.context().close();
  });
});
