// What a shop reads: a report in its currency and date format, labels instead of stored codes, a
// price list that cannot be misread, date fields in the chosen format, and preferences that hold
// across a reload. Builds its own customer, product and payment, so it runs after any other file.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, ipc } from './harness.mjs';
import { ADMIN_PASSWORD } from './session.mjs';

const DAY_S = 86_400;
/** Today's business date (Asia/Colombo, no daylight saving) as the workspace shows it. */
const shownToday = () =>
  new Date(Date.now() + 5.5 * 3_600_000).toISOString().slice(0, 10).split('-').reverse().join('/');
const normal = (text) => text.replace(/\s+/g, ' ').trim();

export async function wordsFlows(session) {
  const { page, server, byTest, shots, shot, signIn, openClient, skipTourIfShown } = session;
  const suite = session.chainedSuite();
  const files = mkdtempSync(join(tmpdir(), 'korvel-words-'));
  const reportTable = page.locator('.reports .record-table');

  /** The workspace as the administrator, whoever the flows before left signed in. */
  async function workspace() {
    if ((await byTest('workspace').count()) > 0) await byTest('sign-out').click();
    await signIn('admin', ADMIN_PASSWORD);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
  }

  const section = (name) =>
    page.locator(`[data-testid="section-nav"] [data-section="${name}"]`).click();

  async function inLanguages(name, codes) {
    for (const code of codes) {
      await byTest('language-select').selectOption(code);
      await page.waitForTimeout(200); // the re-render settles
      await shot(`${name}-${code}`);
    }
    await byTest('language-select').selectOption('en');
  }

  await suite.flow('a payment reads in the currency, the date format and words', async () => {
    const admin = await ipc(server, 'execute', {
      action: 'login',
      payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
    });
    const call = (action, payload) =>
      ipc(server, 'execute', { action, token: admin.token, payload });
    const customer = await call('party.save', {
      id: '',
      kind: 'customer',
      name: 'Dilani Fernando',
      customer_type: 'business',
      phone: '',
      email: '',
      address: '',
      notes: '',
      allow_duplicate: true,
    });
    const product = await call('product.create', {
      sku: 'WRD-1',
      name: 'Marquee 6 x 12 m',
      tracking: 'quantity',
      quantity: 2,
      hourly: 0,
      daily: 6000000,
      weekly: 0,
      monthly: 0,
      deposit: 0,
      cost: 0,
      replacement: 0,
      low_stock: 1,
      assets: [],
    });
    const now = Math.floor(Date.now() / 1000);
    const { booking } = await call('booking.create', {
      customer_id: customer.id,
      status: 'confirmed',
      start_at: now + 30 * DAY_S,
      end_at: now + 31 * DAY_S,
      discount: 0,
      delivery_fee: 0,
      cleaning_fee: 0,
      coupon: '',
      delivery: '',
      notes: '',
      items: [{ product_id: product.id, asset_id: null, quantity: 1, interval: 'daily' }],
    });
    await call('payment.post', {
      id: booking.id,
      booking_id: booking.id,
      kind: 'payment',
      amount: 6000000,
      method: 'bank',
      reference: 'TRF-77',
      reverses: null,
      notes: '',
    });

    await workspace();
    await section('Reports');
    await byTest('reports').waitFor();
    const from = await byTest('report-from').inputValue();
    expect(/^\d\d\/\d\d\/\d{4}$/.test(from), `the From date reads DD/MM/YYYY, got ${from}`);
    await byTest('report-kind').selectOption('payments');
    const row = reportTable.locator('tbody tr', { hasText: 'TRF-77' });
    await row.waitFor();
    const cells = (await row.locator('td').allInnerTexts()).map(normal);
    expect(cells[0].startsWith(shownToday()), `recorded today as DD/MM/YYYY, got ${cells[0]}`);
    expect(
      JSON.stringify(cells.slice(1, 6)) ===
        JSON.stringify([booking.reference, 'Payment', 'LKR 60,000.00', 'Bank transfer', 'TRF-77']),
      `the row reads as words and money, got ${cells}`,
    );
    const headers = (await reportTable.locator('thead th').allTextContents()).map(normal);
    expect(headers[0] === 'Recorded' && !headers.includes('id'), `named columns: ${headers}`);
    await page.getByText('the CSV export carries integer minor units').waitFor();
    await shots('words-report');
    await inLanguages('words-report', ['ar', 'si', 'ja']);
  });

  await suite.flow('a price list with decimal prices is refused before saving', async () => {
    const csv = join(files, 'prices.csv');
    writeFileSync(
      csv,
      'sku,name,quantity,daily,deposit\r\n' +
        'WRD-2,Folding table,4,1200.00,0\r\n' +
        'wrd-1,Marquee again,1,500,0\r\n' +
        'WRD-3,Bench,6,450000,25000\r\n',
    );
    await section('Inventory');
    await page.locator('[data-testid="page-title"]', { hasText: 'Inventory' }).waitFor();
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = byTest('import-dialog');
    await dialog.waitFor();
    await dialog.locator('input[type="file"]').setInputFiles(csv);
    const run = byTest('import-run');
    await run.getByText('Import 3 products').waitFor();
    const problems = await dialog.getByTestId('import-problem').allInnerTexts();
    expect(
      JSON.stringify(problems) ===
        JSON.stringify([
          'daily must be in minor units, e.g. 120000 for 1,200.00',
          'SKU already exists in inventory',
        ]),
      `the preview refuses the decimal price and the known SKU, got ${problems}`,
    );
    const bench = normal(await dialog.locator('tbody tr', { hasText: 'WRD-3' }).innerText());
    expect(
      bench.includes('LKR 4,500.00') && bench.includes('deposit LKR 250.00'),
      `prices read in the currency beside their minor units: ${bench}`,
    );
    await shots('words-import-preview');
    await run.click();
    await byTest('import-results').waitFor();
    const lines = await byTest('import-results').locator('li').allTextContents();
    expect(
      JSON.stringify(lines) ===
        JSON.stringify([
          'Row 2 (WRD-2): FAILED — daily must be in minor units, e.g. 120000 for 1,200.00',
          'Row 3 (wrd-1): FAILED — SKU already exists in inventory',
          'Row 4 (WRD-3): imported',
        ]),
      `only the sound row is saved: ${lines}`,
    );
    await dialog.locator('.form-actions').getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  await suite.flow('date fields show and take the shop’s DD/MM/YYYY', async () => {
    await section('Reservations');
    await page.locator('[data-testid="page-title"]', { hasText: 'Reservations' }).waitFor();
    await page.getByRole('button', { name: 'New reservation' }).first().click();
    const dialog = byTest('new-reservation-dialog');
    await dialog.waitFor();
    const collection = dialog.getByLabel('Collection date & time');
    const shown = await collection.inputValue();
    expect(
      /^\d\d\/\d\d\/\d{4} \d\d:\d\d$/.test(shown),
      `the field reads DD/MM/YYYY HH:MM, got ${shown}`,
    );
    await collection.fill('31/12/2026 09:30');
    expect((await collection.inputValue()) === '31/12/2026 09:30', 'typed in the shop’s format');
    await shot('words-date-field');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  await suite.flow(
    'text size and auto-lock hold across a reload, and the lock keeps time',
    async () => {
      await section('Settings');
      const settings = byTest('settings');
      await settings.waitFor();
      await settings.getByRole('tab', { name: 'Rental policies & pricing', exact: true }).click();
      const policies = byTest('rental-policies');
      await policies.getByLabel('Tax rate in basis points (100 = 1%, 1800 = 18%)').fill('800');
      await policies.getByText('= 8.00 %').waitFor();
      await policies.getByLabel('Late fee per item/day (minor units)').fill('2500');
      await policies.getByText('= LKR 25.00').waitFor();
      await shots('words-policies');
      await inLanguages('words-policies', ['ar', 'si', 'ja']);
      await settings
        .getByRole('tab', { name: 'Rental workflows & processes', exact: true })
        .click();
      await byTest('process-section').first().waitFor();
      await shots('words-workflows');
      await settings.getByRole('tab', { name: 'Text size & shortcuts', exact: true }).click();
      await byTest('text-size').getByRole('button', { name: /Large/ }).click();
      await settings.getByRole('tab', { name: 'Security & password', exact: true }).click();
      await byTest('auto-lock').getByLabel('Lock after').selectOption('15');

      // A fake clock from the reload on: the lock is checked by moving time, not by waiting.
      await page.clock.install();
      await openClient(page.url());
      await byTest('workspace').waitFor();
      const size = await page.evaluate(() => document.documentElement.style.fontSize);
      expect(size === '16px', `the chosen text size is applied at start, got ${size}`);
      await shot('words-large-text');
      await page.clock.fastForward('14:00');
      expect((await byTest('workspace').count()) === 1, 'still open after 14 idle minutes');
      await page.clock.fastForward('01:30');
      await byTest('signin-screen').waitFor();

      await signIn('admin', ADMIN_PASSWORD);
      await byTest('workspace').waitFor();
      await section('Settings');
      await settings.getByRole('tab', { name: 'Text size & shortcuts', exact: true }).click();
      await byTest('text-size')
        .getByRole('button', { name: /Standard/ })
        .click();
      await settings.getByRole('tab', { name: 'Security & password', exact: true }).click();
      await byTest('auto-lock').getByLabel('Lock after').selectOption('30');
    },
  );
}
