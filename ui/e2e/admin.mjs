// Overview, reports, settings and backup screens: the overview's figures against `dashboard`,
// report exports against `report`, settings that change prices, the logo limit, and a backup
// made and restored from the screen (last, since a restore signs everyone out).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { expect, ipc } from './harness.mjs';
import { ADMIN_PASSWORD } from './session.mjs';

const ZONE_OFFSET = '+05:30'; // Asia/Colombo, the business zone the set-up flow chose; no DST
const PASSPHRASE = 'Harbour backup passphrase 2026';

const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-']).toString();

/** Today's date in the business zone, YYYY-MM-DD. */
const businessToday = () => new Date(Date.now() + 5.5 * 3_600_000).toISOString().slice(0, 10);
const midnight = (date) => Date.parse(`${date}T00:00:00${ZONE_OFFSET}`) / 1000;
const bounds = (from, through) => ({ from: midnight(from), to: midnight(through) + 86_400 });
/** A date field's text in the workspace's DD/MM/YYYY as YYYY-MM-DD. */
const isoDate = (shown) => shown.split('/').reverse().join('-');

/** The CSV the client must write for `rows`, built here independently. */
function expectedCsv(rows) {
  const columns = [...new Set(rows.flatMap((row) => Object.keys(row)))];
  const cell = (value) => {
    let text = value === undefined || value === null ? '' : String(value);
    if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
    return `"${text.replaceAll('"', '""')}"`;
  };
  const lines = [columns.map(cell).join(',')];
  for (const row of rows) lines.push(columns.map((column) => cell(row[column])).join(','));
  return `\uFEFF${lines.join('\r\n')}`;
}

/** A valid 1×1 PNG padded with trailing bytes to exactly `size` bytes. */
function pngOfSize(size) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(1, 0);
  header.writeUInt32BE(1, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const image = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.from([0, 0x1f, 0x8a, 0x7a]))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return Buffer.concat([image, Buffer.alloc(size - image.length)]);
}

export async function adminFlows(session) {
  const { page, server, byTest, signIn, skipTourIfShown } = session;
  const exports = mkdtempSync(join(tmpdir(), 'korvel-admin-exports-'));
  const toast = (text) => page.locator('.toast', { hasText: text }).last();
  const normal = (text) => text.replaceAll('\u00a0', ' ').trim();
  let token = '';
  const call = (action, payload = {}) => ipc(server, 'execute', { action, token, payload });
  const suite = session.chainedSuite();
  const { shots } = session;

  /** Answers a save or open picker with a folder and, for files, a name. */
  async function pick(title, folder, name) {
    const picker = page.getByRole('dialog', { name: title });
    await picker.waitFor();
    const proposed =
      title === 'Choose folder' ? '' : await picker.getByLabel('File name').inputValue();
    await picker.getByLabel('Folder').fill(folder);
    if (name) await picker.getByLabel('File name').fill(name);
    await picker.getByRole('button', { name: title === 'Save file' ? 'Save' : 'Choose' }).click();
    await picker.waitFor({ state: 'detached' });
    return proposed;
  }

  async function waitForFile(path) {
    for (let i = 0; i < 50 && !existsSync(path); i += 1) await page.waitForTimeout(100);
    expect(existsSync(path), `${path} was written`);
  }

  await suite.flow('the administrator opens the overview', async () => {
    await byTest('sign-out').click();
    await signIn('admin', ADMIN_PASSWORD);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
    const admin = await ipc(server, 'execute', {
      action: 'login',
      payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
    });
    token = admin.token;
    await page.keyboard.press('Alt+1');
    await byTest('daily-banner').waitFor();
  });

  await suite.flow('the overview shows the dashboard figures and the revenue chart', async () => {
    const today = businessToday();
    const settings = await call('settings');
    const figures = await call('dashboard', bounds(`${today.slice(0, 8)}01`, today));
    const money = (minor) =>
      normal(
        new Intl.NumberFormat('en-US', {
          style: 'currency',
          currency: settings.currency,
          minimumFractionDigits: 2,
          maximumFractionDigits: 2,
        }).format(minor / 100),
      );
    expect(figures.trend.length > 0, 'the seeded payments give a revenue trend');
    const shown = async (id) => normal(await byTest(id).innerText());
    const cases = [
      ['card-revenue', [money(figures.revenue), `${money(figures.month_revenue)} this month`]],
      ['card-active', [String(figures.active), `${figures.returns_today} expected back today`]],
      ['card-available', [String(figures.available), `Of ${figures.total_stock} total units`]],
      ['card-outstanding', [money(figures.outstanding), `${figures.overdue} overdue rentals`]],
      ['card-today', [money(figures.today_revenue)]],
      ['card-deposits', [money(figures.deposits)]],
      ['period-revenue', [money(figures.period_revenue)]],
      [
        'banner-counts',
        [
          `${figures.returns_today} due back today · ${figures.upcoming} upcoming reservations · ${figures.overdue} overdue rentals`,
        ],
      ],
      ['ring-percent', [`${Math.round((figures.rented / figures.total_stock) * 100)}%`]],
    ];
    for (const [id, texts] of cases) {
      const text = await shown(id);
      for (const part of texts) expect(text.includes(part), `${id} shows "${part}", got "${text}"`);
    }
    await byTest('revenue-chart').locator('.recharts-area').waitFor({ state: 'attached' });
    const points = await byTest('revenue-chart').locator('.recharts-area-dot').count();
    expect(points === figures.trend.length, `one point per trend day, got ${points}`);
    const recent = byTest('recent-reservations').locator('tbody tr');
    expect(
      (await recent.count()) === Math.min(figures.recent_bookings.length, 12),
      'the recent reservations are listed',
    );
    expect(
      /^\d\d:\d\d Asia\/Colombo$/.test(await shown('clock-label')),
      'the clock is labelled with the business time',
    );
    await shots('overview');
    await byTest('recent-reservations').scrollIntoViewIfNeeded();
    await shots('overview-lower');
    await byTest('recent-reservations').locator('tbody tr').first().click();
    await byTest('rental-details').waitFor();
    await page.keyboard.press('Escape');
    await byTest('rental-details').waitFor({ state: 'detached' });
  });

  await suite.flow('a report is exported as CSV and PDF with the rows of `report`', async () => {
    await page.keyboard.press('Alt+Shift+R');
    await byTest('reports').waitFor();
    await byTest('report-kind').selectOption('payments');
    await page.locator('.reports .record-table').waitFor();
    const from = await byTest('report-from').inputValue();
    const through = await byTest('report-through').inputValue();
    expect(/^\d\d\/\d\d\/\d{4}$/.test(from), `the dates read DD/MM/YYYY, got ${from}`);
    const rows = await call('report', {
      kind: 'payments',
      ...bounds(isoDate(from), isoDate(through)),
      customer_id: '',
    });
    expect(rows.length > 0, 'the rental flows recorded payments');
    const count = normal(await byTest('record-count').innerText());
    const noun = rows.length === 1 ? 'record' : 'records';
    expect(count === `${rows.length} ${noun}`, `the table holds every row, got ${count}`);

    await page.getByRole('button', { name: 'CSV', exact: true }).click();
    const csvName = await pick('Save file', exports);
    expect(csvName === 'payments.csv', `the CSV is named after the kind, got ${csvName}`);
    await toast('Export completed').waitFor();
    const csvPath = join(exports, 'payments.csv');
    await waitForFile(csvPath);
    expect(readFileSync(csvPath, 'utf8') === expectedCsv(rows), 'the CSV holds the report rows');

    await page.getByRole('button', { name: 'PDF', exact: true }).click();
    const pdfName = await pick('Save file', exports);
    expect(pdfName === 'payments.pdf', `the PDF is named after the kind, got ${pdfName}`);
    const pdfPath = join(exports, 'payments.pdf');
    await waitForFile(pdfPath);
    const text = pdfText(pdfPath);
    const settings = await call('settings');
    for (const part of [settings.business_name, `Payments · ${from} to ${through}`, 'Generated']) {
      expect(text.includes(part), `the PDF reads "${part}"`);
    }
    expect(text.includes(`Booking: ${rows[0].booking}`), 'the PDF lists the first payment');
    expect(!text.includes(rows[0].id), 'and no record id');

    await byTest('report-kind').selectOption('statement');
    await byTest('report-customer').selectOption({ label: 'Nimal Perera' });
    await page.locator('.reports .record-table tbody tr').first().waitFor();
    const statement = normal(await page.locator('.reports .record-table tbody').innerText());
    expect(statement.includes('Nimal Perera'), 'the statement lists that customer');
    expect(!statement.includes('Ayesha Silva'), 'and nobody else');
    await shots('reports');
  });

  const tab = (name) => byTest('settings').getByRole('tab', { name, exact: true }).click();

  await suite.flow('saving pricing settings changes the next booking’s price', async () => {
    const customers = await call('list', { kind: 'customers' });
    const products = await call('list', { kind: 'inventory' });
    const customer = customers.find((row) => row.name === 'Ayesha Silva');
    const drill = products.find((row) => row.sku === 'DR-18V');
    const start = Math.floor(Date.now() / 1000) + 10 * 86_400;
    const quote = async () =>
      (
        await call('booking.create', {
          customer_id: customer.id,
          status: 'quotation',
          start_at: start,
          end_at: start + 2 * 3600,
          discount: 0,
          delivery_fee: 0,
          cleaning_fee: 0,
          coupon: '',
          delivery: '',
          notes: '',
          items: [{ product_id: drill.id, asset_id: null, quantity: 1, interval: 'hourly' }],
        })
      ).booking.subtotal;
    const before = await quote();

    await page.keyboard.press('Alt+Shift+S');
    await byTest('settings').waitFor();
    await tab('Rental policies & pricing');
    const pricing = byTest('pricing-policies');
    expect(
      (await pricing.getByLabel('Minimum billed periods').inputValue()) === '1',
      'the minimum defaults to one period',
    );
    await pricing.getByLabel('Minimum billed periods').fill('3');
    await pricing.getByRole('button', { name: 'Save' }).click();
    await toast('Pricing policies saved').waitFor();
    const saved = await call('settings');
    expect(saved.minimum_periods === 3, 'the minimum is stored as a number');
    expect(saved.weekend_surcharge_bps === 0, 'untouched pricing fields go as numbers too');
    expect(saved.business_name && saved.timezone === 'Asia/Colombo', 'the rest is kept');
    const after = await quote();
    expect(
      before === 600 && after === 900,
      `two hours bill 600, then three periods 900: ${before}, ${after}`,
    );

    const policies = byTest('rental-policies');
    await policies.getByLabel('Tax rate in basis points (100 = 1%, 1800 = 18%)').fill('10001');
    await policies.getByRole('button', { name: 'Save' }).click();
    await policies.getByText('Tax cannot exceed 100%').waitFor();
  });

  await suite.flow('a logo of 500000 bytes is saved and one byte more is refused', async () => {
    await tab('Workspace & branding');
    const logo = byTest('brand-logo');
    await logo.getByTestId('logo-input').setInputFiles({
      name: 'logo.png',
      mimeType: 'image/png',
      buffer: pngOfSize(500_000),
    });
    await toast('Brand logo saved').waitFor();
    await logo.getByTestId('logo-preview').waitFor();
    const stored = (await call('settings')).logo;
    expect(
      stored.startsWith('data:image/png;base64,') &&
        Buffer.from(stored.slice(22), 'base64').length === 500_000,
      'the whole image is stored as a data URL',
    );
    await logo.getByTestId('logo-input').setInputFiles({
      name: 'large.png',
      mimeType: 'image/png',
      buffer: pngOfSize(500_001),
    });
    await logo.getByText('Choose a PNG/JPEG under 500 KB').waitFor();
    expect((await call('settings')).logo === stored, 'the refused file changed nothing');

    // Removing the logo asks once; Cancel keeps it.
    const remove = logo.getByRole('button', { name: 'Remove logo from future documents' });
    const confirm = byTest('confirm-dialog');
    await remove.click();
    await confirm.getByText('Bookings made before keep the logo', { exact: false }).waitFor();
    await shots('confirm-remove-logo');
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    await confirm.waitFor({ state: 'detached' });
    expect((await call('settings')).logo === stored, 'Cancel keeps the logo');
    await remove.click();
    await confirm.getByRole('button', { name: 'Remove logo', exact: true }).click();
    await toast('Logo removed from future documents').waitFor();
    await logo.getByTestId('logo-preview').waitFor({ state: 'detached' });
    expect((await call('settings')).logo === '', 'the logo is removed');
  });

  await suite.flow('every settings tab is shown in both appearances', async () => {
    const names = await byTest('settings').getByRole('tab').allInnerTexts();
    expect(names.length === 11, `eleven tabs, got ${names.length}`);
    for (const [index, name] of names.entries()) {
      await tab(name);
      await page.waitForTimeout(150);
      await shots(`settings-${index + 1}`);
    }
    await tab('Text size & shortcuts');
    await byTest('text-size')
      .getByRole('button', { name: /Comfortable/ })
      .click();
    await toast('Text size set to 15px').waitFor();
    const size = await page.evaluate(() => ({
      root: document.documentElement.style.fontSize,
      stored: localStorage.getItem('korvel_text_size'),
    }));
    expect(size.root === '15px' && size.stored === '15px', 'the root size changes and is kept');
    await byTest('text-size')
      .getByRole('button', { name: /Standard/ })
      .click();
  });

  await suite.flow('a backup made from the screen restores from the screen', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'korvel-backups-'));
    await page.keyboard.press('Alt+Shift+B');
    const panel = byTest('backup-panel');
    await panel.waitFor();

    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Alt+C'); // the create button's shortcut
    const proposed = await pick('Save file', folder);
    expect(
      /^korvel-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}Z\.korvel$/.test(proposed),
      `the proposed name has no colons, got ${proposed}`,
    );
    const createBox = byTest('create-backup-box');
    await createBox.getByLabel('Backup passphrase').fill(PASSPHRASE);
    await createBox.getByLabel('Repeat passphrase').fill(`${PASSPHRASE}!`);
    await createBox.getByRole('button', { name: 'Encrypt and save' }).click();
    await createBox.getByText('Passphrases do not match').waitFor();
    expect(
      await panel.getByRole('button', { name: 'Restore backup' }).isDisabled(),
      'no second operation starts while one is open',
    );
    await createBox.getByLabel('Repeat passphrase').fill(PASSPHRASE);
    await createBox.getByRole('button', { name: 'Encrypt and save' }).click();
    await toast('Encrypted backup verified and saved').waitFor();
    await createBox.waitFor({ state: 'detached' });
    const backupPath = join(folder, proposed);
    expect(existsSync(backupPath), 'the backup file exists');
    await panel.locator('tbody tr', { hasText: proposed }).waitFor();

    await panel.getByRole('button', { name: 'Check database integrity' }).click();
    await toast('Database integrity: OK').waitFor();

    const automatic = byTest('automatic-backups');
    await automatic.getByRole('button', { name: 'Choose backup folder' }).click();
    await pick('Choose folder', folder);
    await automatic.getByLabel('Backup passphrase (12+ characters)').fill(PASSPHRASE);
    await automatic.getByRole('button', { name: 'Back up now and enable schedule' }).click();
    const state = normal(await byTest('automatic-state').innerText());
    await panel.locator('tbody tr', { hasText: 'automatic-' }).waitFor();
    expect(state === `Enabled · every 60 minutes · ${folder}`, `schedule shown, got ${state}`);
    await shots('backup');
    await automatic.getByRole('button', { name: 'Disable automatic backups' }).click();
    const confirm = byTest('confirm-dialog');
    await confirm.getByText('No more backups are written on schedule.', { exact: false }).waitFor();
    await confirm.getByRole('button', { name: 'Disable automatic backups' }).click();
    await automatic.getByRole('button', { name: 'Choose backup folder' }).waitFor();

    // A record made after the backup must be gone once it is restored.
    await call('party.save', { kind: 'customer', name: 'After Backup Traders', address: '' });

    await panel.getByRole('button', { name: 'Restore backup' }).click();
    await pick('Open file', folder, proposed);
    const restoreBox = byTest('restore-backup-box');
    expect(
      normal(await restoreBox.getByTestId('backup-path').innerText()) === backupPath,
      'the box names the chosen file',
    );
    await restoreBox.getByLabel('Backup passphrase').fill(PASSPHRASE);
    await restoreBox.getByLabel('Type RESTORE').fill('restore');
    await restoreBox.getByRole('button', { name: 'Validate and restore' }).click();
    await restoreBox.getByText('Type RESTORE to confirm replacement.').waitFor();
    await shots('restore-box');
    await restoreBox.getByLabel('Type RESTORE').fill('RESTORE');
    await restoreBox.getByRole('button', { name: 'Validate and restore' }).click();
    await byTest('signin-screen').waitFor();
    const restored = normal(await toast('Restored. Recovery backup: ').innerText());
    expect(/recovery-.+\.korvel$/.test(restored), `the recovery file is named, got ${restored}`);
    expect((await byTest('workspace').count()) === 0, 'the client is locked');

    await signIn('admin', ADMIN_PASSWORD);
    await byTest('workspace').waitFor();
    const relogged = await ipc(server, 'execute', {
      action: 'login',
      payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
    });
    token = relogged.token;
    const names = (await call('list', { kind: 'customers' })).map((row) => row.name);
    expect(!names.includes('After Backup Traders'), 'the later customer is gone');
    expect(names.includes('Nimal Perera'), 'the backed-up customers are back');
  });
}
