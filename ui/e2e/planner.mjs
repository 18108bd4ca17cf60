// The availability planner in the browser: opened by its shortcut, free days reserved by
// dragging over them and by the keyboard, New reservation's live stock and priced preview (its
// total against the booking it creates), a booking opened from its bar, an overdue rental holding
// stock, and right to left.
import { expect, ipc } from './harness.mjs';
import { fieldShows, pickCustomer } from './reservation.mjs';
import { ADMIN_PASSWORD } from './session.mjs';

const ZONE_OFFSET = '+05:30'; // Asia/Colombo, the business zone the set-up flow chose; no DST
const DAY_MS = 86_400_000;

/** Today's business date, YYYY-MM-DD. */
const businessToday = () => new Date(Date.now() + 5.5 * 3_600_000).toISOString().slice(0, 10);
const addDays = (date, days) =>
  new Date(Date.parse(`${date}T12:00:00Z`) + days * DAY_MS).toISOString().slice(0, 10);
/** A YYYY-MM-DD date as the workspace's date fields show it (DD/MM/YYYY). */
const shownDate = (date) => date.split('-').reverse().join('/');
const instant = (date, time) => Date.parse(`${date}T${time}:00${ZONE_OFFSET}`) / 1000;

/** The Monday starting next week: the planner's week window after the current one. */
function nextMonday() {
  const today = businessToday();
  const sinceMonday = (new Date(`${today}T12:00:00Z`).getUTCDay() + 6) % 7;
  return addDays(today, 7 - sinceMonday);
}

export async function plannerFlows(session) {
  const { page, server, byTest, shots, signIn, skipTourIfShown } = session;
  const suite = session.chainedSuite();
  const toast = (text) => page.locator('.toast', { hasText: text }).last();
  const dialog = byTest('new-reservation-dialog');
  const details = byTest('rental-details');
  const monday = nextMonday();
  const row = page.locator('[data-testid="planner-row"]', { hasText: 'Stage projector' });
  const cell = (day) => row.locator(`[data-day="${day}"]`);
  let held = { reference: '' };

  async function centre(locator) {
    const box = await locator.boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
  }

  /** The text of the Total figure of the open Rental details. */
  const detailsTotal = () =>
    byTest('booking-totals').evaluate((totals) => {
      const term = [...totals.querySelectorAll('dt')].find((dt) => dt.textContent === 'Total');
      return term.nextElementSibling.textContent;
    });

  await suite.flow('a product with a booking next week is set up for the planner', async () => {
    const admin = await ipc(server, 'execute', {
      action: 'login',
      payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
    });
    const call = (action, payload) =>
      ipc(server, 'execute', { action, token: admin.token, payload });
    const { id } = await call('product.create', {
      sku: 'PRJ-4K',
      name: 'Stage projector',
      category: 'Audio visual',
      tracking: 'quantity',
      quantity: 3,
      hourly: 1000,
      daily: 4000,
      weekly: 20000,
      monthly: 60000,
      deposit: 10000,
      cost: 0,
      replacement: 0,
      low_stock: 1,
    });
    const customers = await call('list', { kind: 'customers' });
    const customer = (name) => customers.find((row) => row.name === name).id;
    const book = (name, quantity, from, until) =>
      call('booking.create', {
        customer_id: customer(name),
        status: 'confirmed',
        start_at: from,
        end_at: until,
        discount: 0,
        delivery_fee: 0,
        cleaning_fee: 0,
        coupon: '',
        delivery: '',
        notes: '',
        items: [{ product_id: id, asset_id: null, quantity, interval: 'daily' }],
      });
    const next = await book(
      'Ayesha Silva',
      2,
      instant(monday, '10:00'),
      instant(addDays(monday, 2), '10:00'),
    );
    held = next.booking;
    // Handed over in its last seconds, then overdue: it holds its unit until it comes back.
    const due = Math.floor(Date.now() / 1000) + 3;
    const late = await book('Nimal Perera', 1, instant(addDays(businessToday(), -3), '10:00'), due);
    const lateId = late.booking.id;
    await call('booking.transition', { id: lateId, status: 'ready', fee: 0 });
    await call('payment.post', {
      id: lateId,
      booking_id: lateId,
      kind: 'deposit',
      amount: late.booking.deposit,
      method: 'cash',
      reference: '',
      reverses: null,
      notes: '',
    });
    await call('booking.transition', {
      id: lateId,
      status: 'checked_out',
      condition: 'Good',
      accessories: '',
      meter: '',
      fee: 0,
    });
    while (Date.now() / 1000 <= due + 1) await page.waitForTimeout(250);
    await byTest('sign-out').click();
    await signIn('admin', ADMIN_PASSWORD);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
  });

  await suite.flow('Alt+Shift+P opens the planner on today, searched by the backend', async () => {
    await page.keyboard.press('Alt+Shift+P');
    await byTest('planner-grid').waitFor();
    const title = await byTest('page-title').textContent();
    expect(title === 'Planner', `the planner is open, got ${title}`);
    const today = page.locator('.planner-day[aria-current="date"]');
    expect((await today.getAttribute('title')) === businessToday(), 'today’s column is marked');
    await page.getByLabel('Search products…').fill('PRJ-4K');
    await page.locator('[data-testid="record-count"]', { hasText: /^1 product$/ }).waitFor();
    expect((await byTest('planner-row').count()) === 1, 'the search leaves one product');
    await row.locator('[data-testid="planner-bar"]', { hasText: 'Overdue' }).waitFor();
    await page.getByRole('button', { name: 'Week', exact: true }).click();
    await page.getByRole('button', { name: 'Next period' }).click();
    await page.locator(`.planner-day[title="${monday}"]`).waitFor();
    const cells = await row.locator('.planner-cell').allTextContents();
    expect(
      JSON.stringify(cells) === JSON.stringify(['3/0', '3/0', '3/0', '1/2', '1/2', '1/2', '1/2']),
      `two booked Monday to Wednesday and the overdue one every day, got ${cells}`,
    );
  });

  await suite.flow('dragging over free days opens New reservation with them', async () => {
    await page.mouse.move(...(await centre(cell(3))));
    await page.mouse.down();
    await page.mouse.move(...(await centre(cell(4))), { steps: 4 });
    await page.mouse.move(...(await centre(cell(5))), { steps: 4 });
    await page.mouse.up();
    await dialog.waitFor();
    const line = dialog.locator('[data-testid="reservation-line"]').first();
    // The row's product is chosen.
    await fieldShows(line.getByRole('combobox', { name: 'Product' }), 'Stage projector · PRJ-4K');
    const from = await dialog.getByLabel('Collection date & time').inputValue();
    const until = await dialog.getByLabel('Return date & time').inputValue();
    expect(
      from === `${shownDate(addDays(monday, 3))} 00:00` &&
        until === `${shownDate(addDays(monday, 6))} 00:00`,
      `Thursday to the end of Saturday, got ${from} to ${until}`,
    );
    await line.getByTestId('line-stock').filter({ hasText: '2 free' }).waitFor();
    await pickCustomer(dialog, 'Nimal Perera');
    await dialog.locator('[data-testid="quote"]:not(.stale)').waitFor();
  });

  await suite.flow('a line that does not fit warns before confirming', async () => {
    const line = dialog.locator('[data-testid="reservation-line"]').first();
    await line.getByLabel('Quantity').fill('4');
    const stock = line.getByTestId('line-stock');
    await stock.filter({ hasText: '2 of 4 free' }).waitFor();
    expect(await stock.evaluate((note) => note.classList.contains('short')), 'styled as short');
    await dialog.getByTestId('stock-warning').filter({ hasText: 'Stage projector' }).waitFor();
    await dialog.locator('[data-testid="quote"]:not(.stale)').waitFor();
    await dialog.locator('.reservation-preview').scrollIntoViewIfNeeded();
    await shots('new-reservation-short');
    await dialog.getByLabel('Create as').selectOption('pending');
    await dialog.getByTestId('stock-warning').waitFor({ state: 'detached' });
    await dialog.getByLabel('Create as').selectOption('confirmed');
    await line.getByLabel('Quantity').fill('2');
    await stock.filter({ hasText: '2 free' }).waitFor();
    await dialog.getByTestId('stock-warning').waitFor({ state: 'detached' });
  });

  await suite.flow('the previewed total is the total of the booking created', async () => {
    await dialog.locator('[data-testid="quote"]:not(.stale)').waitFor();
    await dialog.locator('.reservation-preview').scrollIntoViewIfNeeded();
    await shots('new-reservation-preview');
    const previewed = await dialog.getByTestId('quote-total').textContent();
    await dialog.getByRole('button', { name: 'Create reservation' }).click();
    await dialog.waitFor({ state: 'detached' });
    await toast('Reservation created').waitFor();
    const bar = row
      .locator('[data-testid="planner-bar"]', { hasText: 'Nimal Perera' })
      .filter({ hasNotText: 'Overdue' });
    await bar.click();
    await details.locator('.details-summary').waitFor();
    const total = await detailsTotal();
    expect(total === previewed, `the booking's total ${total} is the previewed ${previewed}`);
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
    const cells = await row.locator('.planner-cell').allTextContents();
    expect(cells[3] === '3/0' && cells[6] === '1/2', `Thursday to Saturday are taken: ${cells}`);
  });

  await suite.flow('arrow keys move and extend the selection and Enter reserves it', async () => {
    await cell(6).click();
    await page.waitForTimeout(400);
    expect((await dialog.count()) === 0, 'one click only selects a day');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Shift+ArrowLeft');
    const selected = await row.locator('.planner-cell.selected').count();
    expect(selected === 2, `two days are selected, got ${selected}`);
    await page.keyboard.press('Enter');
    await dialog.waitFor();
    const from = await dialog.getByLabel('Collection date & time').inputValue();
    const until = await dialog.getByLabel('Return date & time').inputValue();
    expect(
      from === `${shownDate(addDays(monday, 4))} 00:00` &&
        until === `${shownDate(addDays(monday, 6))} 00:00`,
      `Friday and Saturday, got ${from} to ${until}`,
    );
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  await suite.flow('a booking’s bar opens its rental details', async () => {
    await row.locator(`[data-reference="${held.reference}"]`).click();
    await details.locator('.details-summary').waitFor();
    const title = (await details.locator('h2').textContent()).trim();
    expect(title === held.reference, `the details of ${held.reference}, got ${title}`);
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
  });

  await suite.flow('a month of every product marks today, maintenance and assets', async () => {
    await page.getByLabel('Search products…').fill('');
    await page.locator('[data-testid="planner-row"]', { hasText: 'Cordless drill' }).waitFor();
    await page.getByRole('button', { name: 'Month', exact: true }).click();
    await page.getByRole('button', { name: 'Today', exact: true }).click();
    await page.locator('.planner-day[aria-current="date"]').waitFor();
    const days = await page.locator('.planner-day').count();
    expect(days >= 28 && days <= 31, `a month of columns, got ${days}`);
    const level = page.locator('[data-testid="planner-row"]', { hasText: 'Laser level 360' });
    await level.getByRole('button', { name: 'Show assets' }).click();
    await page.locator('[data-testid="planner-row"].asset-row', { hasText: 'LL-002' }).waitFor();
    await shots('planner');
  });

  await suite.flow('the planner lays out right to left in Arabic', async () => {
    await byTest('language-select').selectOption('ar');
    await page.locator('[data-section="Planner"]', { hasText: 'المخطط' }).waitFor();
    const [name] = await centre(page.locator('.planner-corner'));
    const [first] = await centre(page.locator('.planner-day').first());
    const [last] = await centre(page.locator('.planner-day').last());
    expect(name > first && first > last, 'products on the right, days running leftwards');
    await session.shot('planner-rtl-light');
    await byTest('language-select').selectOption('en');
    await page.locator('[data-section="Planner"]', { hasText: 'Planner' }).waitFor();
  });
}
