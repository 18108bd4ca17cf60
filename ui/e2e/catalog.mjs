// Inventory, contacts, maintenance, payments, staff and audit screens: products added by hand and
// from a price list, stock adjusted, maintenance scheduled and completed, customers edited with
// their statement, employees managed, and what a staff member may not touch.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect } from './harness.mjs';
import { ADMIN_PASSWORD } from './session.mjs';

const MANAGER_PASSWORD = 'Counter-Manager-2026';
const STAFF_PASSWORD = 'Front-Desk-Sunil-7';

const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-']).toString();

export async function catalogFlows(session) {
  const { page, byTest, signIn, skipTourIfShown } = session;
  const files = mkdtempSync(join(tmpdir(), 'korvel-catalog-'));
  const toast = (text) => page.locator('.toast', { hasText: text }).last();
  const listRow = (text) => page.locator('.screen .record-table tbody tr', { hasText: text });
  const button = (scope, name) => scope.getByRole('button', { name, exact: true });
  const suite = session.chainedSuite();
  const { shots } = session;

  /** Opens a section and waits for the first page of its list (the count comes with it). */
  async function openSection(keys) {
    await page.keyboard.press(keys);
    await page.locator('.screen .record-table [data-testid="record-count"]').waitFor();
  }

  async function switchUser(username, password) {
    await byTest('sign-out').click();
    await signIn(username, password);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
  }

  async function scan(scope, code) {
    const scanner = scope.locator('[data-code-scanner]');
    await scanner.fill(code);
    await scanner.press('Enter');
    return scope.locator('.code-scanner [role="status"]');
  }

  /** Saves through the in-page save dialog and answers the written file's path. */
  async function saveAs(name) {
    const picker = page.getByRole('dialog', { name: 'Save file' });
    await picker.waitFor();
    const proposed = await picker.getByLabel('File name').inputValue();
    expect(proposed === name, `the save dialog proposes ${name}, got ${proposed}`);
    await picker.getByLabel('Folder').fill(files);
    await picker.getByRole('button', { name: 'Save' }).click();
    await picker.waitFor({ state: 'detached' });
    const path = join(files, name);
    for (let i = 0; i < 50 && !existsSync(path); i += 1) await page.waitForTimeout(100);
    expect(existsSync(path), `${path} was written`);
    return path;
  }

  await suite.flow('a quantity product and a serialized product with tags are added', async () => {
    await openSection('Alt+4');
    const form = byTest('product-form');
    await page.keyboard.press('Alt+N');
    await form.waitFor();
    await form.getByLabel('Product name').fill('Folding table 6ft');
    await form.getByLabel('SKU').fill('FT-6');
    await form.getByLabel('Category').fill('Furniture');
    await form.getByLabel('Opening stock (quantity products)').fill('8');
    await form.getByLabel('Daily amount').fill('12.50');
    await form.getByLabel('Deposit amount').fill('20');
    await form.getByLabel('Branch').fill('Colombo');
    await form.getByLabel('Storage location').fill('Bay 3');
    await button(form, 'Add product').click();
    await form.waitFor({ state: 'detached' });
    await toast('Record saved').waitFor();
    await listRow('Folding table 6ft').waitFor();

    await button(page, 'Add product').click();
    await form.waitFor();
    const scanned = await scan(form, 'DR-18V');
    await byTest('product-details').getByRole('heading', { name: 'Cordless drill 18V' }).waitFor();
    expect((await scanned.count()) === 0, 'an existing code opens that product instead');
    await page.keyboard.press('Escape');
    await button(page, 'Add product').click();
    await form.getByLabel('Product name').fill('Camera kit');
    const status = await scan(form, 'CAM-100');
    await status.getByText('Code applied.').waitFor();
    expect((await form.getByLabel('SKU').inputValue()) === 'CAM-100', 'the scan fills the SKU');
    expect(
      (await form.getByLabel('Barcode', { exact: true }).inputValue()) === 'CAM-100',
      'and the barcode',
    );
    await form.getByLabel('Tracking').selectOption('serialized');
    await form.getByLabel('Serialized assets: one tag per line').fill('CAM-A | SN-A1\n\nCAM-B\n');
    await form.getByLabel('Daily amount').fill('45.00');
    await shots('product-form');
    await button(form, 'Add product').click();
    await form.waitFor({ state: 'detached' });
    const camera = listRow('Camera kit');
    await camera.waitFor();
    // The first cell is the label tick.
    const cells = await camera.locator('td').allTextContents();
    expect(cells[3] === '2', `two tags make two units, got ${cells}`);
    expect(cells[7] === 'Serialized', `tracked as serialized, got ${cells}`);
    // drill 5 + level 2 + table 8 + camera 2; the level is low (one out for repair, threshold 1).
    // The summary counts the whole list, read apart from the table's page.
    const summary = byTest('inventory-summary');
    for (const text of ['4 products', '17 total units', '1 in maintenance', '1 low stock']) {
      await summary.locator('span', { hasText: text }).waitFor();
    }
    await shots('inventory');
  });

  await suite.flow(
    'a three-row CSV imports two products and reports the serialized one',
    async () => {
      const csv = join(files, 'price-list.csv');
      writeFileSync(
        csv,
        '\uFEFFsku,name,quantity,daily,tracking\r\n' +
          'CH-1,"Chair, stacking\nblack",40,300,quantity\r\n' +
          'CAM-X,Camera body,1,900,serialized\r\n' +
          'TR-2,Trestle,5,400,quantity\r\n',
      );
      await page.keyboard.press('Alt+I');
      const dialog = byTest('import-dialog');
      await dialog.waitFor();
      await dialog.locator('input[type="file"]').setInputFiles(csv);
      const run = byTest('import-run');
      await run.getByText('Import 3 products').waitFor();
      expect((await dialog.locator('tbody tr').count()) === 3, 'the preview lists the three rows');
      await run.click();
      const results = byTest('import-results');
      await results.waitFor();
      const lines = await results.locator('li').allTextContents();
      const expected = [
        'Row 2 (CH-1): imported',
        'Row 3 (CAM-X): FAILED — Serialized assets must be created individually',
        'Row 4 (TR-2): imported',
      ];
      expect(JSON.stringify(lines) === JSON.stringify(expected), `result lines: ${lines}`);
      expect(await run.isDisabled(), 'the import button stays disabled');
      await shots('import-results');
      await dialog.locator('.form-actions').getByRole('button', { name: 'Close' }).click();
      await listRow('Trestle').waitFor();
      await listRow('CH-1').click();
      const details = byTest('product-details');
      const title = await details.locator('h2').textContent();
      expect(
        title === 'Chair, stacking\nblack',
        `the quoted name survives whole: ${JSON.stringify(title)}`,
      );
      await page.keyboard.press('Escape');
      expect((await listRow('CAM-X').count()) === 0, 'the serialized row was not created');
    },
  );

  await suite.flow('stock is adjusted and the product edited from its details', async () => {
    await listRow('Folding table 6ft').click();
    const details = byTest('product-details');
    await details.waitFor();
    const notice = await details.locator('.product-notice').textContent();
    expect(notice.startsWith('Location: Colombo / Bay 3 · Deposit:'), `notice: ${notice}`);
    await details.getByLabel('Stock adjustment (+ / − units)').fill('-3');
    await details.getByLabel('Reason').fill('Two legs broken');
    await button(details, 'Record stock adjustment').click();
    await details.waitFor({ state: 'detached' });
    await toast('Stock adjustment recorded').waitFor();
    await listRow('Folding table 6ft').click();
    await details.getByText('5 units').waitFor();
    await details.locator('tr', { hasText: 'Two legs broken' }).getByText('-3').waitFor();
    await details.locator('tr', { hasText: 'Initial stock' }).waitFor();
    await shots('product-details');
    await button(details, 'Edit product and rates').click();
    const form = byTest('product-form');
    await form.getByRole('heading', { name: 'Edit product' }).waitFor();
    expect((await form.getByLabel('Daily amount').inputValue()) === '12.50', 'rates as decimals');
    const status = await scan(form, 'LL-002');
    await status.getByText('This code is already assigned to another product or asset.').waitFor();
    await form.getByLabel('Daily amount').fill('14.00');
    await button(form, 'Save product').click();
    await form.waitFor({ state: 'detached' });
    await toast('Record saved').waitFor();
    await listRow('Folding table 6ft').getByText('14.00').waitFor();
  });

  await suite.flow('maintenance is scheduled by scanning an asset and completed', async () => {
    await openSection('Alt+8');
    await button(page, 'Schedule maintenance').click();
    const dialog = byTest('schedule-maintenance');
    await dialog.waitFor();
    const status = await scan(dialog, 'NOPE-1');
    await status.getByText('Code not found.').waitFor();
    await scan(dialog, 'LL-360');
    await status.getByText('Scan the individual asset tag.').waitFor();
    await scan(dialog, 'LL-001'); // sent for repair when it came back from the rental
    await status.getByText('This asset is not available.').waitFor();
    await scan(dialog, 'SN-9002');
    await status.getByText('Code applied.').waitFor();
    const asset = await dialog.locator('select[name="asset_id"] option:checked').textContent();
    expect(asset === 'Laser level 360 · LL-002', `the scanned asset is chosen, got ${asset}`);
    await dialog.getByLabel('Issue / work required').fill('Recalibrate the laser');
    await dialog.getByLabel('Estimated cost').fill('25.00');
    await shots('schedule-maintenance');
    await button(dialog, 'Schedule maintenance').click();
    await dialog.waitFor({ state: 'detached' });
    await toast('Maintenance scheduled').waitFor();
    const job = listRow('Recalibrate the laser');
    await job.getByText('open').waitFor();
    await shots('maintenance');
    await job.click();
    const complete = byTest('complete-maintenance');
    expect(
      (await complete.getByLabel('Final maintenance cost').inputValue()) === '25.00',
      'the estimate is the default final cost',
    );
    await complete.getByLabel('Final maintenance cost').fill('30.00');
    await button(complete, 'Return to available stock').click();
    await complete.waitFor({ state: 'detached' });
    await toast('Maintenance completed').waitFor();
    await job.getByText('completed').waitFor();
    await job.getByText('30.00').waitFor();
  });

  await suite.flow('a customer is added, refused as a duplicate and edited', async () => {
    await openSection('Alt+5');
    const dialog = byTest('contact-dialog');
    await page.keyboard.press('Alt+N');
    await dialog.getByRole('heading', { name: 'Add customer' }).waitFor();
    await dialog.locator('input[name="name"]').fill('Ruwan Fernando');
    await dialog.getByLabel('Phone').fill('0771234567');
    await dialog.getByLabel('Contact type').selectOption('business');
    await button(dialog, 'Save customer').click();
    await dialog.waitFor({ state: 'detached' });
    await toast('Record saved').waitFor();
    await button(page, 'Add customer').click();
    await dialog.locator('input[name="name"]').fill('ruwan fernando');
    await button(dialog, 'Save customer').click();
    await dialog
      .getByText('A similar contact already exists. Review it or explicitly allow a duplicate.')
      .waitFor();
    await page.keyboard.press('Escape');
    await listRow('Ruwan Fernando').click();
    await dialog.getByRole('heading', { name: 'Edit customer' }).waitFor();
    await dialog.getByLabel('Email').fill('ruwan@example.lk');
    await button(dialog, 'Save customer').click();
    await dialog.waitFor({ state: 'detached' });
    await listRow('ruwan@example.lk').getByText('business').waitFor();
  });

  await suite.flow("a customer's account history and statement PDF", async () => {
    await listRow('Nimal Perera').click();
    const history = byTest('customer-history');
    await history.waitFor();
    const held = await byTest('customer-held').textContent();
    expect(held.includes('90.00'), `the deposit is held, got ${held}`);
    await history.locator('tr', { hasText: 'deposit' }).first().waitFor();
    await history.scrollIntoViewIfNeeded();
    await shots('customer-account');
    await button(history, 'Statement PDF').click();
    const text = pdfText(await saveAs('customer-statement.pdf'));
    for (const part of [
      'Customer payment and deposit statement',
      'booking reference: RNT',
      'amount: 9000',
    ]) {
      expect(text.includes(part), `the statement shows ${part}:\n${text}`);
    }
    await history.locator('tbody tr', { hasText: 'RNT' }).first().click();
    await byTest('contact-dialog').waitFor({ state: 'detached' });
    await byTest('rental-details').locator('.details-summary').waitFor();
    await page.keyboard.press('Escape');
  });

  await suite.flow('a payment opens its rental', async () => {
    await openSection('Alt+9');
    await page
      .getByText('Card and bank entries record external payments only.', { exact: false })
      .waitFor();
    await shots('payments');
    await listRow('deposit').first().click();
    const details = byTest('rental-details');
    await details.locator('.details-summary').waitFor();
    expect((await details.textContent()).includes('Nimal Perera'), 'the rental of the payment');
    await page.keyboard.press('Escape');
  });

  await suite.flow('a supplier is added', async () => {
    await openSection('Alt+6');
    await page.keyboard.press('Alt+N');
    const dialog = byTest('contact-dialog');
    await dialog.getByRole('heading', { name: 'Add supplier' }).waitFor();
    await dialog.locator('input[name="name"]').fill('Lanka Tool Repairs');
    await dialog.getByLabel('Notes').fill('Laser calibration');
    await button(dialog, 'Save supplier').click();
    await dialog.waitFor({ state: 'detached' });
    await toast('Record saved').waitFor();
    await listRow('Lanka Tool Repairs').getByText('Laser calibration').waitFor();
    await shots('suppliers');
  });

  await suite.flow('an administrator creates an employee and cannot disable themself', async () => {
    await switchUser('admin', ADMIN_PASSWORD);
    await openSection('Alt+Shift+E');
    await button(page, 'Add employee').click();
    const form = byTest('employee-form');
    await form.getByLabel('Full name').fill('Sunil Wickrama');
    await form.getByLabel('Username').fill('sunil');
    await form.getByLabel('Initial password').fill(STAFF_PASSWORD);
    expect(
      (await form.getByLabel('Role').inputValue()) === 'staff',
      'new employees start as staff',
    );
    await button(form, 'Add employee').click();
    await form.waitFor({ state: 'detached' });
    await toast('Record saved').waitFor();
    await listRow('sunil').getByText('Active').waitFor();
    await shots('employees');
    const details = byTest('employee-details');
    await listRow('admin').click();
    await details
      .getByText('Disabling this account immediately revokes its active sessions.')
      .waitFor();
    expect(await byTest('disable-account').isDisabled(), 'no disabling oneself');
    await shots('employee-details');
    await page.keyboard.press('Escape');
    await listRow('mala').click();
    expect(!(await byTest('disable-account').isDisabled()), 'another account may be disabled');
    await page.keyboard.press('Escape');
  });

  await suite.flow('the audit log lists what was done', async () => {
    await openSection('Alt+Shift+A');
    const headings = await page.locator('.screen .record-table th').allTextContents();
    expect(
      JSON.stringify(headings) ===
        JSON.stringify(['Time', 'Employee', 'Action', 'Record ID', 'Details']),
      `audit columns: ${headings}`,
    );
    await listRow('employee.create').first().waitFor();
    await shots('audit');
  });

  await suite.flow('a staff member sees no inventory buttons', async () => {
    await switchUser('sunil', STAFF_PASSWORD);
    await openSection('Alt+4');
    for (const name of ['Add product', 'Import CSV']) {
      expect((await button(page, name).count()) === 0, `no ${name} for staff`);
    }
    await page.keyboard.press('Alt+I');
    await page.keyboard.press('Alt+N');
    expect((await page.locator('[role="dialog"]').count()) === 0, 'Alt+I and Alt+N do nothing');
    await listRow('Folding table 6ft').click();
    const details = byTest('product-details');
    await details.locator('tr', { hasText: 'Initial stock' }).waitFor();
    expect((await byTest('stock-adjustment').count()) === 0, 'no stock adjustment for staff');
    expect((await button(details, 'Edit product and rates').count()) === 0, 'no product edit');
    await page.keyboard.press('Escape');
    await openSection('Alt+8');
    expect((await button(page, 'Schedule maintenance').count()) === 0, 'no maintenance for staff');
    await openSection('Alt+6');
    expect((await button(page, 'Add supplier').count()) === 0, 'no supplier creation for staff');
    await openSection('Alt+5');
    expect((await button(page, 'Add customer').count()) === 1, 'staff do add customers');
    await switchUser('mala', MANAGER_PASSWORD);
  });
}
