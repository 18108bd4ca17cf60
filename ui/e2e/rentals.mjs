// The rental desk in the browser: reserve (one line picked, one scanned), hand over, take a
// deposit and payments, take returns, extend, cancel, and print the booking's documents.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, ipc, wallClock } from './harness.mjs';
import { pickCustomer, pickProduct } from './reservation.mjs';
import { ADMIN_PASSWORD } from './session.mjs';

const MANAGER_PASSWORD = 'Counter-Manager-2026';
const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-']).toString();

export async function rentalFlows(session) {
  const { page, server, byTest, shot, setTheme, signIn, skipTourIfShown } = session;
  const exports = mkdtempSync(join(tmpdir(), 'korvel-exports-'));
  const details = byTest('rental-details');
  const actionBox = byTest('action-box');
  const toast = (text) => page.locator('.toast', { hasText: text }).last();
  let admin;
  let reference = '';
  // The first reservation's collection, an hour before it was made: in a business day's first
  // hour that is the day before.
  let firstCollection = wallClock(-1);

  /**
   * Opens an operation of the open rental details and confirms it with `fill` applied; `asked`
   * operations cannot be undone and are confirmed once more.
   */
  async function operate(button, fill = async () => {}, asked = false) {
    await details.getByRole('button', { name: button, exact: true }).click();
    await actionBox.waitFor();
    await fill(actionBox);
    await actionBox.getByRole('button', { name: 'Confirm action' }).click();
    if (asked) await byTest('confirm-destructive').click();
    await actionBox.waitFor({ state: 'detached' });
    await toast('Record updated').waitFor();
  }
  const suite = session.chainedSuite();
  const { shots } = session;

  /** The stored status behind the badge (the badge itself reads its label). */
  async function statusShown() {
    return details.locator('.details-summary .badge').getAttribute('data-status');
  }

  /** Saves a document through the in-page save dialog and answers the file's text. */
  async function saveDocument(button, name) {
    await details.getByRole('button', { name: button, exact: true }).click();
    const picker = page.getByRole('dialog', { name: 'Save file' });
    await picker.waitFor();
    expect(
      (await picker.getByLabel('File name').inputValue()) === name,
      `the save dialog proposes ${name}`,
    );
    await picker.getByLabel('Folder').fill(exports);
    await picker.getByRole('button', { name: 'Save' }).click();
    await picker.waitFor({ state: 'detached' });
    const path = join(exports, name);
    for (let i = 0; i < 50 && !existsSync(path); i += 1) await page.waitForTimeout(100);
    expect(existsSync(path), `${path} was written`);
    return pdfText(path);
  }

  async function openBooking(customer) {
    await page.locator('.record-table tbody tr', { hasText: customer }).first().click();
    await details.waitFor();
    await details.locator('.details-summary').waitFor();
  }

  async function closeDetails() {
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
  }

  await suite.flow('records for the rental desk are created through the backend', async () => {
    admin = await ipc(server, 'execute', {
      action: 'login',
      payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
    });
    const call = (action, payload) =>
      ipc(server, 'execute', { action, token: admin.token, payload });
    for (const name of ['Nimal Perera', 'Ayesha Silva']) {
      await call('party.save', { kind: 'customer', name, address: '12 Galle Road, Colombo 3' });
    }
    const rates = {
      hourly: 300,
      weekly: 8000,
      monthly: 25000,
      cost: 0,
      replacement: 0,
      low_stock: 1,
    };
    await call('product.create', {
      ...rates,
      sku: 'DR-18V',
      name: 'Cordless drill 18V',
      category: 'Power tools',
      barcode: '4006381333931',
      tracking: 'quantity',
      quantity: 5,
      daily: 1500,
      deposit: 2000,
    });
    await call('product.create', {
      ...rates,
      sku: 'LL-360',
      name: 'Laser level 360',
      category: 'Surveying',
      tracking: 'serialized',
      assets: [
        { tag: 'LL-001', serial: 'SN-9001' },
        { tag: 'LL-002', serial: 'SN-9002' },
      ],
      daily: 2500,
      deposit: 5000,
    });
    await call('employee.create', {
      username: 'mala',
      name: 'Mala Jayasuriya',
      role: 'manager',
      password: MANAGER_PASSWORD,
    });
  });

  await suite.flow('a reservation with a picked and a scanned line is created', async () => {
    await byTest('sign-out').click();
    await signIn('admin', ADMIN_PASSWORD);
    await byTest('workspace').waitFor();
    await page.keyboard.press('Alt+2');
    await page.locator('.record-table, .empty-state').first().waitFor();
    await page.keyboard.press('Alt+N');
    const dialog = byTest('new-reservation-dialog');
    await dialog.waitFor();
    await pickCustomer(dialog, 'Nimal Perera');
    const line = dialog.locator('[data-testid="reservation-line"]').first();
    await pickProduct(line, 'drill', 'Cordless drill 18V · DR-18V');
    await line.getByLabel('Quantity').fill('2');
    const scanner = dialog.locator('[data-code-scanner]');
    await page.keyboard.press('Alt+B');
    expect(
      await scanner.evaluate((element) => element === document.activeElement),
      'Alt+B focuses the line scanner',
    );
    await scanner.fill('SN-9001');
    await scanner.press('Enter');
    await dialog
      .getByText('Rental item added. Availability and pricing are checked when you save.')
      .waitFor();
    await scanner.fill('LL-001');
    await scanner.press('Enter');
    await dialog.getByText('This asset is already in the reservation.').waitFor();
    const lines = dialog.locator('[data-testid="reservation-line"]');
    expect((await lines.count()) === 2, 'the scanned asset became the second line');
    expect(
      (await lines.nth(1).getByLabel('Asset').inputValue()) !== '',
      'the scanned line holds its asset',
    );
    firstCollection = wallClock(-1);
    await dialog.getByLabel('Collection date & time').fill(firstCollection);
    await dialog.getByLabel('Return date & time').fill(wallClock(47));
    await shots('new-reservation');
    await dialog.getByRole('button', { name: 'Create reservation' }).click();
    await dialog.waitFor({ state: 'detached' });
    await toast('Reservation created').waitFor();
    await page.locator('.record-table tbody tr', { hasText: 'Nimal Perera' }).waitFor();
    await shot('reservations-light');
  });

  await suite.flow('the new reservation is confirmed, paid a deposit and checked out', async () => {
    await openBooking('Nimal Perera');
    reference = (await details.locator('h2').textContent()).trim();
    expect(/^RNT/.test(reference), `the dialog is titled with the reference, got ${reference}`);
    expect((await statusShown()) === 'confirmed', 'created as confirmed');
    await operate('Ready for collection');
    expect((await statusShown()) === 'ready', 'the booking is ready');
    await operate('Record payment', async (box) => {
      await box.getByLabel('Entry type').selectOption('deposit');
      await box.getByLabel('Amount').fill('90.00');
    });
    const held = await byTest('deposit-held').textContent();
    expect(held.includes('90.00'), `the deposit is held, got ${held}`);
    const outstanding = await byTest('outstanding').textContent();
    expect(
      outstanding.includes('110.00'),
      `two drills and a level for two days (110.00), got ${outstanding}`,
    );
    await operate('Checked out', async (box) => {
      expect(
        (await box.getByLabel('Outgoing condition').inputValue()) === 'Good',
        'condition default',
      );
      await box.getByLabel('Accessories included').fill('Charger, two batteries');
      await box.getByLabel('Meter / odometer reading').fill('0412');
    });
    expect((await statusShown()) === 'checked_out', 'the goods are out');
    const badge = await details.locator('.details-summary .badge').textContent();
    expect(badge === 'Checked out', `the badge reads the label, got ${badge}`);
    await shots('rental-details');
  });

  await suite.flow('part of the rental comes back by scanning it', async () => {
    await details.getByRole('button', { name: 'Record return', exact: true }).click();
    await actionBox.waitFor();
    const scanner = actionBox.locator('[data-code-scanner]');
    await scanner.fill('CAM-000');
    await scanner.press('Enter');
    await actionBox.getByText('No outstanding item matches this code in this rental.').waitFor();
    await scanner.fill('DR-18V');
    await scanner.press('Enter');
    await actionBox.getByText('Code applied.').waitFor();
    const item = await actionBox.locator('select[name="item_id"] option:checked').textContent();
    expect(item === 'Cordless drill 18V (2 out)', `the scanned line is chosen, got ${item}`);
    await shots('return-box');
    await actionBox.getByRole('button', { name: 'Confirm action' }).click();
    await actionBox.waitFor({ state: 'detached' });
    await toast('Record updated').waitFor();
    expect((await statusShown()) === 'partial', 'one unit back makes the rental partial');
    const offered = await details.locator('.details-actions button').allTextContents();
    expect(
      !offered.some((text) => text.includes('Extend rental')),
      'a partial rental offers no extension',
    );
  });

  await suite.flow('the invoice and the receipt are saved as PDF files', async () => {
    const invoice = await saveDocument('PDF', `${reference}-Invoice.pdf`);
    for (const text of [
      'INVOICE',
      reference,
      'Customer: Nimal Perera',
      'Cordless drill 18V',
      'LL-001',
    ]) {
      expect(invoice.includes(text), `the invoice shows ${text}:\n${invoice}`);
    }
    await page.keyboard.press('Alt+D');
    const picker = page.getByRole('dialog', { name: 'Save file' });
    await picker.waitFor();
    await picker.getByRole('button', { name: 'Cancel' }).click();
    await picker.waitFor({ state: 'detached' });
    const receipt = await saveDocument('Receipt PDF', `${reference}-Payment-Receipt.pdf`);
    for (const text of ['PAYMENT RECEIPT', '· Deposit ·', 'Deposit held']) {
      expect(receipt.includes(text), `the receipt shows ${text}:\n${receipt}`);
    }
    execFileSync('pdftoppm', [
      '-png',
      '-r',
      '60',
      join(exports, `${reference}-Invoice.pdf`),
      join(session.shotsDir, 'invoice'),
    ]);
    await closeDetails();
  });

  await suite.flow('a manager takes the rest back with a damage charge', async () => {
    await byTest('sign-out').click();
    await signIn('mala', MANAGER_PASSWORD);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
    await page.keyboard.press('Alt+7');
    await openBooking('Nimal Perera');
    await operate('Record return', async (box) => {
      await box
        .locator('select[name="item_id"]')
        .selectOption({ label: 'Cordless drill 18V (1 out)' });
      await box.getByLabel('Incoming condition / missing accessories').fill('Chuck key missing');
      await box.getByLabel('Approved damage charge').fill('15.00');
    });
    await operate('Record return', async (box) => {
      await box
        .locator('select[name="item_id"]')
        .selectOption({ label: 'Laser level 360 LL-001 (1 out)' });
      await box.getByLabel('Send to maintenance').selectOption('yes');
    });
    expect((await statusShown()) === 'completed', 'everything is back');
    const totals = await byTest('booking-totals').textContent();
    expect(totals.includes('15.00'), `the damage is an extra charge: ${totals}`);
    await closeDetails();
  });

  await suite.flow('a payment and its reversal are posted', async () => {
    await page.keyboard.press('Alt+2');
    await openBooking('Nimal Perera');
    await operate('Record payment', async (box) => {
      await box.getByLabel('Amount').fill('50.00');
      await box.getByLabel('External transaction reference').fill('TXN-1');
    });
    await details.getByRole('button', { name: 'Record payment', exact: true }).click();
    await actionBox.waitFor();
    await actionBox.getByLabel('Entry type').selectOption('reversal');
    const original = actionBox.getByLabel('Original entry (reversals only)');
    const choices = await original.locator('option').allTextContents();
    expect(choices.length === 3, `Select… plus the deposit and the payment, got ${choices}`);
    await original.selectOption({ index: 2 });
    await actionBox.getByLabel('Amount').fill('50.00');
    await actionBox.getByLabel('Reason / notes').fill('Entered twice');
    await actionBox.getByRole('button', { name: 'Confirm action' }).click();
    await byTest('confirm-destructive').click();
    await actionBox.waitFor({ state: 'detached' });
    await toast('Record updated').waitFor();
    const ledger = await byTest('payment-ledger').textContent();
    expect(ledger.includes('Reversal'), `the ledger lists the reversal: ${ledger}`);
    await details.getByRole('button', { name: 'Record payment', exact: true }).click();
    await actionBox.getByLabel('Entry type').selectOption('reversal');
    const after = await original.locator('option').allTextContents();
    expect(after.length === 3, `a reversal is never offered for reversing, got ${after}`);
    await page.keyboard.press('Escape');
    await actionBox.waitFor({ state: 'detached' });
    expect(await details.isVisible(), 'Escape closes the action box, not the dialog');
    await closeDetails();
  });

  await suite.flow('another reservation is extended and then cancelled with a charge', async () => {
    await page.getByRole('button', { name: 'New reservation' }).click();
    const dialog = byTest('new-reservation-dialog');
    await pickCustomer(dialog, 'Ayesha Silva');
    const line = dialog.locator('[data-testid="reservation-line"]').first();
    await pickProduct(line, 'DR-18V', 'Cordless drill 18V · DR-18V');
    await dialog.getByLabel('Collection date & time').fill(wallClock(24));
    await dialog.getByLabel('Return date & time').fill(wallClock(72));
    await dialog.getByRole('button', { name: 'Create reservation' }).click();
    await dialog.waitFor({ state: 'detached' });
    await openBooking('Ayesha Silva');
    await page.keyboard.press('Alt+X');
    await actionBox.waitFor();
    await actionBox.getByLabel('New return date & time').fill(wallClock(120));
    await actionBox.getByRole('button', { name: 'Confirm action' }).click();
    await actionBox.waitFor({ state: 'detached' });
    await operate(
      'Cancelled',
      async (box) => {
        await box.getByLabel('Cancellation charge (replaces rental total)').fill('10.00');
      },
      true,
    );
    expect((await statusShown()) === 'cancelled', 'the reservation is cancelled');
    const totals = await byTest('booking-totals').textContent();
    expect(totals.includes('10.00'), `the charge replaces the total: ${totals}`);
    await closeDetails();
  });

  await suite.flow('Alt+V shows the bookings as an agenda by collection date', async () => {
    await page.keyboard.press('Alt+V');
    // The window begins on the first collection's day; both reservations start within it.
    await byTest('agenda-start').fill(firstCollection.slice(0, 10));
    await byTest('agenda').locator('.agenda-entry').nth(1).waitFor();
    const entries = await byTest('agenda').locator('.agenda-entry').count();
    expect(entries === 2, `both reservations are on the agenda, got ${entries}`);
    await shot('agenda-light');
    await setTheme('dark');
    await shot('agenda-dark');
    await setTheme('light');
    await page.keyboard.press('Alt+V');
    await page.locator('.record-table').waitFor();
  });
}
