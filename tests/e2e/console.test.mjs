// The console as a person uses it, in headless Chromium against the substitute platform.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { consoleURL, openBrowser, screenshot, startStack } from './harness.mjs';

// Demo data of the substitute platform (apps/sandbox/data/seed.json).
const demo = {
  email: 'office@orvanta.test',
  password: 'orvanta-demo',
  // Draft invoices: one to look at, one whose status the tests change.
  draftInvoice: 'INV-1001',
  changedInvoice: 'INV-1007',
  forbiddenInvoice: 'INV-1011',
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

async function signIn(page, password = demo.password) {
  await page.goto(`${consoleURL}/login`);
  await page.fill('#email', demo.email);
  await page.fill('#password', password);
  await page.click('button[type=submit]');
}

async function signedInPage(options) {
  const page = await newPage(options);
  await signIn(page);
  await page.waitForURL(`${consoleURL}/`);
  await page.locator('#content h2', { hasText: 'Dashboard' }).waitFor();
  return page;
}

async function searchInvoice(page, term) {
  const answered = page.waitForResponse((r) => r.url().includes('/invoices?search='));
  await page.fill('input[name=search]', '');
  await page.type('input[name=search]', term);
  await answered;
}

describe('signing in', () => {
  test('a wrong password shows the error under the form, then the right one opens the dashboard', async () => {
    const page = await newPage();
    await signIn(page, 'not-the-password');
    const message = page.locator('#login-message .error');
    await message.waitFor();
    assert.match(await message.innerText(), /^Login failed: failed to authenticate: 401/);
    assert.equal(page.url(), `${consoleURL}/login`);

    await page.fill('#password', demo.password);
    await page.click('button[type=submit]');
    await page.waitForURL(`${consoleURL}/`);
    await page.locator('#content h2', { hasText: 'Dashboard' }).waitFor();
    await screenshot(page, 'sign-in');
    await page.context().close();
  });
});

describe('invoice tool', () => {
  test('typing an invoice number shows its details and buttons; a confirmed button changes its status', async () => {
    const page = await signedInPage();
    await searchInvoice(page, demo.changedInvoice);
    const results = page.locator('#invoice-search-results');
    await results.locator('h3', { hasText: 'Invoice Details' }).waitFor();
    assert.match(await results.innerText(), new RegExp(`Invoice Number: ${demo.changedInvoice}`));
    assert.match(await results.innerText(), /Status: draft/);
    const labels = await results.locator('button').allInnerTexts();
    assert.deepEqual(labels, ['Ok Invoice', 'Fail Invoice', 'Pending Invoice', 'Process Invoice', 'Void Invoice']);

    let question = '';
    page.once('dialog', (d) => { question = d.message(); d.accept(); });
    const put = page.waitForResponse((r) => r.request().method() === 'PUT');
    await results.locator('button', { hasText: 'Ok Invoice' }).click();
    assert.equal((await put).status(), 200);
    assert.equal(question, 'Are you sure you want to mark this invoice as OK?');
    await results.locator('p', { hasText: 'Status: ok' }).waitFor();
    assert.equal(await results.locator('button').count(), 0);
    await screenshot(page, 'invoice-status-change');
    await page.context().close();
  });

  test('dismissing a confirmation sends nothing', async () => {
    const page = await signedInPage();
    await searchInvoice(page, demo.draftInvoice);
    const results = page.locator('#invoice-search-results');
    await results.locator('h3', { hasText: 'Invoice Details' }).waitFor();
    const puts = [];
    page.on('request', (r) => { if (r.method() === 'PUT') puts.push(r.url()); });
    page.once('dialog', (d) => d.dismiss());
    await results.locator('button', { hasText: 'Void Invoice' }).click();
    await page.waitForTimeout(500);
    assert.deepEqual(puts, []);
    assert.match(await results.innerText(), /Invoice Details/);
    await screenshot(page, 'invoice-confirmation-dismissed');
    await page.context().close();
  });

  test('an invoice the account may not see, and a term that matches nothing', async () => {
    const page = await signedInPage();
    const results = page.locator('#invoice-search-results');
    await searchInvoice(page, demo.forbiddenInvoice);
    await results.locator('.not-found', { hasText: 'You do not have permission to view this invoice.' }).waitFor();

    await searchInvoice(page, 'NOPE-0');
    await results.locator('.not-found', { hasText: 'No invoice found for: NOPE-0' }).waitFor();
    assert.match(await results.innerText(), /Search term: "NOPE-0"/);
    await screenshot(page, 'invoice-messages');
    await page.context().close();
  });
});

describe('job search', () => {
  test('filtering by status, tags and a date range lists the matching rows; Reset clears the form', async () => {
    const page = await signedInPage();
    const form = page.locator('#filter-form');
    await form.locator('select[name=status]').selectOption('open');
    await form.locator('input[name=tags]').fill('urgent');
    await form.locator('input[name=dueByBegin]').fill('2025-01-01');
    await form.locator('input[name=dueByEnd]').fill('2026-12-31');
    const answered = page.waitForResponse((r) => r.url().includes('/jobs?'));
    await form.locator('button[type=submit]').click();
    const url = new URL((await answered).url());
    assert.equal(url.searchParams.get('status'), 'open');
    assert.equal(url.searchParams.get('dueByBegin'), '2025-01-01');

    const rows = page.locator('#job-results table tbody tr');
    await rows.first().waitFor();
    assert.ok((await rows.count()) > 0);
    for (const text of await rows.allInnerTexts()) assert.doesNotMatch(text, /closed|completed/i);
    // Every row shows one of the platform's jobs exactly as it has it: name, location with
    // its address line, status; no byte more or less in any text.
    const seed = JSON.parse(await readFile(new URL('../../apps/sandbox/data/seed.json', import.meta.url), 'utf8'));
    const addressLine = (a = {}) => `${a.street ?? ''}, ${a.city ?? ''}, ${a.state ?? ''} ${a.postalCode ?? ''}`;
    const shown = (job) =>
      [job.name ?? '', `${job.location?.name ?? ''} ${addressLine(job.location?.address ?? {})}`, job.status ?? ''].join('\n');
    const platformRows = new Set(seed.jobs.map(shown));
    for (const row of await rows.all()) {
      const cells = (await row.locator('td').allTextContents()).join('\n');
      assert.ok(platformRows.has(cells), `a row the platform does not have: ${JSON.stringify(cells)}`);
    }
    await screenshot(page, 'job-search');

    await form.locator('button[type=reset]').click();
    assert.equal(await form.locator('input[name=tags]').inputValue(), '');
    assert.equal(await form.locator('select[name=status]').inputValue(), '');
    await page.context().close();
  });
});

describe('navigation and sign-out', () => {
  test('every navigation link changes the content area; signing out lands on the sign-in page', async () => {
    const page = await signedInPage();
    const content = page.locator('#content');
    const expectations = [
      ['Jobs', (t) => /No jobs found|Search Results/.test(t)],
      ['Assets', (t) => t.trim() === ''],
      ['Dashboard', (t) => t.includes('Welcome to the Orvanta Tools Dashboard.')],
      ['Companies', (t) => t.trim() === ''],
      ['Contacts', (t) => t.includes('Contacts')],
      ['Dashboard', (t) => t.includes('Dashboard')],
      ['Contracts', (t) => t.includes('Contracts')],
      ['Generic Tools', (t) => t.includes('Generic Tools')],
      ['Invoices', (t) => t.trim() === ''],
      ['Locations', (t) => t.includes('Locations')],
      ['Notifications', (t) => t.includes('Notifications')],
      ['Quotes', (t) => t.includes('Quotes')],
      ['Services', (t) => t.includes('Services')],
      ['Tags', (t) => t.includes('Tags')],
      ['Users', (t) => t.includes('Users')],
      ['Admin', (t) => t.trim() === ''],
    ];
    for (const [link, check] of expectations) {
      const answered = page.waitForResponse((r) => r.request().headers()['hx-request'] === 'true' && r.url().startsWith(consoleURL) && !r.url().includes('/static/'));
      await page.locator('.sidebar a', { hasText: new RegExp(`^${link}$`) }).click();
      const res = await answered;
      assert.equal(res.status(), 200, `${link} answered ${res.status()}`);
      await page.waitForFunction(() => !document.querySelector('.htmx-request'));
      const text = await content.innerText();
      assert.ok(check(text), `${link}: unexpected content ${JSON.stringify(text.slice(0, 200))}`);
    }
    await screenshot(page, 'navigation');

    await page.click('.logout-btn');
    await page.waitForURL(`${consoleURL}/login`);
    await page.goto(`${consoleURL}/`);
    assert.equal(page.url(), `${consoleURL}/login`);
    await page.locator('h2.login-subtitle').waitFor();
    await screenshot(page, 'signed-out');
    await page.context().close();
  });
});

describe('look', () => {
  test('the dark colour scheme, the hidden spinner and the status button colours', async () => {
    const page = await signedInPage({ colorScheme: 'dark' });
    const bodyBackground = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bodyBackground, 'rgb(30, 30, 46)');
    const sidebar = await page.evaluate(() => getComputedStyle(document.querySelector('.sidebar')).backgroundColor);
    assert.equal(sidebar, 'rgb(18, 18, 32)');
    const spinner = await page.evaluate(() => getComputedStyle(document.querySelector('#loading-indicator')).display);
    assert.equal(spinner, 'none');

    // The pointer rests where the sign-in button was; a status button drawn under it would
    // show its hover colour.
    await page.mouse.move(0, 0);
    await searchInvoice(page, demo.draftInvoice);
    const results = page.locator('#invoice-search-results');
    await results.locator('h3', { hasText: 'Invoice Details' }).waitFor();
    const colour = (label) => results.locator('button', { hasText: label }).evaluate((b) => getComputedStyle(b).backgroundColor);
    assert.equal(await colour('Ok Invoice'), 'rgb(52, 211, 153)');
    assert.equal(await colour('Fail Invoice'), 'rgb(245, 158, 11)');
    assert.equal(await colour('Void Invoice'), 'rgb(248, 113, 113)');
    await screenshot(page, 'dark-scheme');
    await page.context().close();

    const light = await signedInPage({ colorScheme: 'light' });
    assert.equal(await light.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(243, 244, 246)');
    await light.context().close();
  });
});
