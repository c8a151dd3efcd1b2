// What a person sees when something fails or is still running: the platform or the console
// stopped, the platform having forgotten the session, slow answers, double clicks, and a
// sign-out in another tab. Each scenario asserts the page as the user has it in front of them.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { consoleURL, openBrowser, screenshot, startStoppableStack } from './harness.mjs';

const demo = { email: 'office@orvanta.test', password: 'orvanta-demo' };
const unreachableConsole = 'The console cannot be reached. Check your connection and try again.';

let stack;
let browser;
let newPage;

before(async () => {
  stack = await startStoppableStack();
  ({ browser, newPage } = await openBrowser());
});

after(async () => {
  await browser?.close();
  await stack?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function signIn(page) {
  await page.goto(`${consoleURL}/login`);
  await page.fill('#email', demo.email);
  await page.fill('#password', demo.password);
  await page.click('button[type=submit]');
  await page.waitForURL(`${consoleURL}/`);
  await page.locator('#content h2', { hasText: 'Dashboard' }).waitFor();
}

async function signedInPage() {
  const page = await newPage();
  await signIn(page);
  return page;
}

// typeSearch types term into the invoice search box as a person does.
async function typeSearch(page, term) {
  await page.fill('input[name=search]', '');
  await page.type('input[name=search]', term);
}

async function searchInvoice(page, term) {
  const answered = page.waitForResponse((r) => r.url().includes('/invoices?search='));
  await typeSearch(page, term);
  await answered;
}

// alertAbove gives the alert area shown right above the element matched by selector.
const alertAbove = (page, selector) => page.locator(`[role=alert]:has(+ ${selector})`);

// slowDown holds the browser's requests that match before sending them on, as a slow
// platform would hold their answers.
async function slowDown(page, matches, ms) {
  await page.route((url) => matches(url), async (route) => {
    await sleep(typeof ms === 'function' ? ms(route.request()) : ms);
    await route.continue();
  });
}

// dimmed waits until the area has faded to half its opacity (it fades over 0.3 s).
async function dimmed(page, selector) {
  await page.waitForFunction((s) => getComputedStyle(document.querySelector(s)).opacity === '0.5', selector);
}

async function statusButtonsDisabled(results) {
  return results.locator('button').evaluateAll((bs) => bs.length > 0 && bs.every((b) => b.disabled));
}

describe('the platform stops and comes back without its sessions', () => {
  test('failures show in the page, and a forgotten session leads to the sign-in page', async () => {
    const page = await signedInPage();
    const results = page.locator('#invoice-search-results');
    await searchInvoice(page, 'INV-1013');
    await results.locator('h3', { hasText: 'Invoice Details' }).waitFor();

    await stack.stopPlatform();
    try {
      // A refused status change: the console's message above the details, which stay.
      page.once('dialog', (d) => d.accept());
      const put = page.waitForResponse((r) => r.request().method() === 'PUT');
      await results.locator('button', { hasText: 'Void Invoice' }).click();
      assert.equal((await put).status(), 500);
      const alert = alertAbove(page, '#invoice-search-results');
      await alert.waitFor({ state: 'visible' });
      assert.match(await alert.innerText(), /Error updating invoice status: /);
      assert.equal(await alert.evaluate((a) => getComputedStyle(a).backgroundColor), 'rgb(254, 226, 226)');
      assert.match(await results.innerText(), /Invoice Number: INV-1013/);
      assert.equal(await results.locator('button', { hasText: 'Void Invoice' }).isEnabled(), true);
      await screenshot(page, 'failures-status-change-refused');

      // The search says the platform could not be reached, not that the invoice is missing;
      // that answer arrived, so the alert above it is gone.
      await searchInvoice(page, 'INV-1014');
      await results.locator('.not-found', { hasText: 'The platform could not be reached. Please try again.' }).waitFor();
      assert.doesNotMatch(await results.innerText(), /No invoice found/);
      assert.equal(await alert.count(), 0);
      await screenshot(page, 'failures-platform-down-search');
    } finally {
      await stack.startPlatform();
    }

    // The platform forgot the session: the next search loads the sign-in page whole.
    await typeSearch(page, 'INV-1013');
    await page.waitForURL(`${consoleURL}/login`);
    await page.locator('h2.login-subtitle').waitFor();
    assert.equal(await page.locator('#invoice-search-results').count(), 0);
    await screenshot(page, 'failures-session-forgotten-search');

    // The same for a status change and for the job search.
    await signIn(page);
    await searchInvoice(page, 'INV-1013');
    await results.locator('h3', { hasText: 'Invoice Details' }).waitFor();
    await stack.stopPlatform();
    await stack.startPlatform();
    page.once('dialog', (d) => d.accept());
    await results.locator('button', { hasText: 'Ok Invoice' }).click();
    await page.waitForURL(`${consoleURL}/login`);
    await page.locator('h2.login-subtitle').waitFor();

    await signIn(page);
    await stack.stopPlatform();
    await stack.startPlatform();
    await page.locator('#filter-form button[type=submit]').click();
    await page.waitForURL(`${consoleURL}/login`);
    await page.locator('h2.login-subtitle').waitFor();
    await page.context().close();
  });
});

describe('the console stops while the page is open', () => {
  test('every request says the console cannot be reached, until it answers again', async () => {
    const page = await signedInPage();
    await stack.stopConsole();
    try {
      await typeSearch(page, 'INV-1019');
      const searchAlert = alertAbove(page, '#invoice-search-results');
      await searchAlert.waitFor({ state: 'visible' });
      assert.equal(await searchAlert.innerText(), unreachableConsole);

      await page.locator('.sidebar a', { hasText: /^Jobs$/ }).click();
      const contentAlert = alertAbove(page, '#content');
      await contentAlert.waitFor({ state: 'visible' });
      assert.equal(await contentAlert.innerText(), unreachableConsole);

      await page.click('.logout-btn');
      const logoutAlert = alertAbove(page, '.logout-btn');
      await logoutAlert.waitFor({ state: 'visible' });
      assert.equal(await logoutAlert.innerText(), unreachableConsole);
      // The message keeps to its area: the sidebar keeps its width beside it.
      assert.equal(await page.locator('.sidebar').evaluate((e) => e.getBoundingClientRect().width), 288);
      assert.equal(page.url(), `${consoleURL}/`);
      await screenshot(page, 'failures-console-down');
    } finally {
      await stack.startConsole();
    }

    // Back again (the new console asks the platform about the cookie once): the answer
    // replaces the alert.
    await searchInvoice(page, 'INV-1020');
    const results = page.locator('#invoice-search-results');
    await results.locator('h3', { hasText: 'Invoice Details' }).waitFor();
    assert.equal(await alertAbove(page, '#invoice-search-results').count(), 0);
    await page.context().close();
  });
});

describe('slow answers', () => {
  test('while a newer search runs, the older answer is dimmed and its buttons cannot be pressed', async () => {
    const page = await signedInPage();
    const results = page.locator('#invoice-search-results');
    const searched = [];
    page.on('request', (r) => { if (r.url().includes('/invoices?search=')) searched.push(new URL(r.url()).searchParams.get('search')); });
    const puts = [];
    page.on('request', (r) => { if (r.method() === 'PUT') puts.push(r.url()); });
    let dialogs = 0;
    page.on('dialog', (d) => { dialogs++; d.dismiss(); });
    // The older term is held longer than the newer one.
    await slowDown(page, (u) => u.pathname === '/invoices' && u.search.startsWith('?search='),
      (r) => (new URL(r.url()).searchParams.get('search') === 'INV-1031' ? 1500 : 1200));

    const first = page.waitForRequest((r) => r.url().endsWith('search=INV-1031'));
    await typeSearch(page, 'INV-1031');
    await first;
    await page.keyboard.press('Backspace');
    await page.keyboard.type('2');
    assert.equal(await page.inputValue('input[name=search]'), 'INV-1032');

    // The older answer arrives while the newer search is on its way.
    await results.locator('p', { hasText: 'Invoice Number: INV-1031' }).waitFor();
    await page.waitForFunction(() => document.querySelector('#invoice-search-results').getAttribute('aria-busy') === 'true');
    assert.equal(await statusButtonsDisabled(results), true);
    await dimmed(page, '#invoice-search-results');
    await screenshot(page, 'failures-slow-search-older-answer');
    await results.locator('button', { hasText: 'Void Invoice' }).click({ force: true });

    await results.locator('p', { hasText: 'Invoice Number: INV-1032' }).waitFor();
    await sleep(1500);
    assert.match(await results.innerText(), /Invoice Number: INV-1032/);
    assert.equal(await results.getAttribute('aria-busy'), null);
    assert.equal(await results.locator('button', { hasText: 'Void Invoice' }).isEnabled(), true);
    assert.deepEqual(puts, []);
    assert.equal(dialogs, 0);
    assert.deepEqual(searched, ['INV-1031', 'INV-1032']);
    await page.context().close();
  });

  test('the job search disables its button and shows a spinner while it runs', async () => {
    const page = await signedInPage();
    await slowDown(page, (u) => u.pathname === '/jobs', 1000);
    const button = page.locator('#filter-form button[type=submit]');
    const spinner = page.locator('#filter-form .loading-indicator');
    assert.equal(await spinner.isVisible(), false);
    const answered = page.waitForResponse((r) => r.url().includes('/jobs?'));
    await button.click();
    await spinner.waitFor({ state: 'visible' });
    assert.equal(await button.isDisabled(), true);
    await screenshot(page, 'failures-slow-job-search');
    await answered;
    await page.locator('#job-results table, #job-results p').first().waitFor();
    await page.waitForFunction(() => !document.querySelector('#filter-form').classList.contains('htmx-request'));
    assert.equal(await button.isEnabled(), true);
    assert.equal(await spinner.isVisible(), false);
    await page.context().close();
  });
});

describe('double clicks', () => {
  test('a status change runs once: a second click and another button send nothing', async () => {
    const page = await signedInPage();
    const results = page.locator('#invoice-search-results');
    await searchInvoice(page, 'INV-1025');
    await results.locator('h3', { hasText: 'Invoice Details' }).waitFor();
    const puts = [];
    page.on('request', (r) => { if (r.method() === 'PUT') puts.push(new URL(r.url()).pathname); });
    page.on('dialog', (d) => d.accept());
    await slowDown(page, (u) => u.pathname.endsWith('-invoice/5025'), 1000);

    await results.locator('button', { hasText: 'Ok Invoice' }).dblclick();
    await sleep(150);
    await results.locator('button', { hasText: 'Void Invoice' }).click({ force: true });
    assert.equal(await statusButtonsDisabled(results), true);
    assert.equal(await results.getAttribute('aria-busy'), 'true');
    await dimmed(page, '#invoice-search-results');
    await screenshot(page, 'failures-status-change-running');

    await results.locator('p', { hasText: 'Status: ok' }).waitFor();
    await sleep(1200);
    assert.deepEqual(puts, ['/ok-invoice/5025']);
    assert.match(await results.innerText(), /Status: ok/);
    await page.context().close();
  });

  test('Sign In clicked three times signs in once', async () => {
    const page = await newPage();
    await page.goto(`${consoleURL}/login`);
    await page.fill('#email', demo.email);
    await page.fill('#password', demo.password);
    const posts = [];
    page.on('request', (r) => { if (r.method() === 'POST' && r.url().endsWith('/login')) posts.push(r.url()); });
    await slowDown(page, (u) => u.pathname === '/login', 1000);
    const button = page.locator('button[type=submit]');
    const box = await button.boundingBox();
    await button.click();
    assert.equal(await button.isDisabled(), true);
    // Grey, once its colour change (0.2 s) is over.
    await page.waitForFunction(() => getComputedStyle(document.querySelector('button[type=submit]')).backgroundColor === 'rgb(156, 163, 175)');
    await screenshot(page, 'failures-sign-in-running');
    for (let i = 0; i < 2; i++) {
      await sleep(100);
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    }
    await page.waitForURL(`${consoleURL}/`);
    await page.locator('#content h2', { hasText: 'Dashboard' }).waitFor();
    assert.equal(posts.length, 1);
    await page.context().close();
  });
});

describe('signed out in another tab', () => {
  test('a search in the first tab loads the sign-in page whole, not inside the results', async () => {
    const page = await signedInPage();
    const second = await page.context().newPage();
    await second.goto(`${consoleURL}/`);
    await second.click('.logout-btn');
    await second.waitForURL(`${consoleURL}/login`);

    await typeSearch(page, 'INV-1037');
    await page.waitForURL(`${consoleURL}/login`);
    await page.locator('h2.login-subtitle').waitFor();
    assert.equal(await page.locator('.login-container').count(), 1);
    assert.equal(await page.locator('#invoice-search-results').count(), 0);
    await screenshot(page, 'failures-signed-out-elsewhere');
    await page.context().close();
  });
});
