// The desk's day in the browser: the overview's overdue count opening the day sheet, pick-ups,
// returns and overdue rentals with their one-key hand-over and take-back, drafts kept out until
// asked for, the agenda over a window of days, a staff member changing their own password in My
// account, a confirmation before an account is disabled, and the guided tour beside, never over,
// what it explains.
import { expect, ipc } from './harness.mjs';
import { ADMIN_PASSWORD } from './session.mjs';

const ZONE_OFFSET_S = 5.5 * 3600; // Asia/Colombo, the business zone the set-up flow chose; no DST
const DAY_S = 86_400;
const CLERK_PASSWORD = 'Desk-Clerk-Kamal-9';
const CLERK_NEW_PASSWORD = 'Desk-Clerk-Kamal-10';
const CUSTOMER = 'Chamari Gunasekara';

/** Whole seconds now, and the instant today's business date began. */
function today() {
  const now = Math.floor(Date.now() / 1000);
  const midnight = now - ((now + ZONE_OFFSET_S) % DAY_S);
  return { now, midnight };
}

/**
 * Waits out the last minutes of the business day, when there are few: the flows below book for
 * today and then expect the screens' "today" to be that same day.
 */
async function awayFromMidnight() {
  const { now, midnight } = today();
  const left = midnight + DAY_S - now;
  if (left < 15 * 60) await new Promise((resolve) => setTimeout(resolve, (left + 5) * 1000));
}

const isoDate = (seconds) => new Date((seconds + ZONE_OFFSET_S) * 1000).toISOString().slice(0, 10);

/** A YYYY-MM-DD date as the shop's date format writes it. */
function shownDate(iso, format) {
  const [year, month, day] = iso.split('-');
  if (format === 'DD/MM/YYYY') return `${day}/${month}/${year}`;
  if (format === 'MM/DD/YYYY') return `${month}/${day}/${year}`;
  return iso;
}

export async function daySheetFlows(session) {
  const { page, server, byTest, shots, signIn, skipTourIfShown } = session;
  const suite = session.chainedSuite();
  const toast = (text) => page.locator('.toast', { hasText: text }).last();
  const sheet = byTest('day-sheet');
  const details = byTest('rental-details');
  const bucket = (name) => byTest(`day-bucket-${name}`);
  const dayRow = (name, text = CUSTOMER) =>
    bucket(name).locator('[data-testid="day-row"]', { hasText: text });
  const booked = {};
  let dateFormat = 'YYYY-MM-DD';

  async function switchUser(username, password) {
    await byTest('sign-out').click();
    await signIn(username, password);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
  }

  await suite.flow('a pick-up, a return and an overdue rental are due today', async () => {
    await awayFromMidnight();
    const admin = await ipc(server, 'execute', {
      action: 'login',
      payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
    });
    const call = (action, payload) =>
      ipc(server, 'execute', { action, token: admin.token, payload });
    await call('party.save', {
      kind: 'customer',
      name: CUSTOMER,
      phone: '+94 77 123 4567',
      address: '',
    });
    const customer = (await call('list', { kind: 'customers' })).find((c) => c.name === CUSTOMER);
    dateFormat = (await call('settings', {})).date_format ?? dateFormat;
    const product = await call('product.create', {
      sku: 'PW-200',
      name: 'Pressure washer',
      category: 'Cleaning',
      tracking: 'quantity',
      quantity: 8,
      hourly: 500,
      daily: 2000,
      weekly: 9000,
      monthly: 30000,
      deposit: 0,
      cost: 0,
      replacement: 0,
      low_stock: 1,
    });
    await call('employee.create', {
      username: 'kamal',
      name: 'Kamal Desk',
      role: 'staff',
      password: CLERK_PASSWORD,
    });
    const book = async (status, start_at, end_at, quantity) => {
      const detail = await call('booking.create', {
        customer_id: customer.id,
        status,
        start_at,
        end_at,
        discount: 0,
        delivery_fee: 0,
        cleaning_fee: 0,
        coupon: '',
        delivery: '',
        notes: '',
        items: [{ product_id: product.id, asset_id: null, quantity, interval: 'daily' }],
      });
      return detail.booking;
    };
    const handOver = async (id) => {
      await call('booking.transition', { id, status: 'ready', fee: 0 });
      await call('booking.transition', {
        id,
        status: 'checked_out',
        condition: 'Good',
        accessories: '',
        meter: '',
        fee: 0,
      });
    };
    const { now, midnight } = today();
    // Collected earlier today, so it can be handed over now.
    const pickupStart = Math.max(midnight + 60, now - 1800);
    booked.pickup = await book('confirmed', pickupStart, pickupStart + 2 * DAY_S, 2);
    await call('booking.transition', { id: booked.pickup.id, status: 'ready', fee: 0 });
    booked.draft = await book('draft', pickupStart, pickupStart + DAY_S, 1);
    booked.returning = await book('confirmed', now - 2 * DAY_S, midnight + DAY_S - 60, 1);
    await handOver(booked.returning.id);
    // Handed over while its period ran, then its return date moved into the past.
    booked.overdue = await book('confirmed', now - 4 * DAY_S, now + DAY_S, 3);
    await handOver(booked.overdue.id);
    await call('booking.update', { id: booked.overdue.id, end_at: now - 2 * DAY_S - 600 });

    const sheetNow = await call('booking.day_sheet', { date: isoDate(now) });
    const references = (rows) => rows.map((row) => row.reference);
    expect(
      references(sheetNow.pickups).includes(booked.pickup.reference) &&
        !references(sheetNow.pickups).includes(booked.draft.reference) &&
        references(sheetNow.returns).includes(booked.returning.reference) &&
        references(sheetNow.overdue).includes(booked.overdue.reference),
      `the backend's day sheet holds the seeded bookings: ${JSON.stringify(sheetNow)}`,
    );
  });

  await suite.flow("the overview's overdue count opens the day sheet on that bucket", async () => {
    // Start from a known state: the administrator on the overview.
    await page
      .locator('[data-testid="workspace"], [data-testid="signin-screen"]')
      .first()
      .waitFor();
    for (let i = 0; i < 3 && (await page.locator('[role="dialog"]').count()) > 0; i += 1) {
      await page.keyboard.press('Escape');
    }
    if ((await byTest('workspace').count()) > 0) await byTest('sign-out').click();
    await signIn('admin', ADMIN_PASSWORD);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
    await page.keyboard.press('Alt+1');
    await byTest('open-overdue').waitFor();
    await shots('overview-counts');
    await byTest('open-overdue').click();
    expect((await byTest('page-title').textContent()) === 'Returns', 'the Returns section opens');
    await dayRow('overdue').waitFor();
    expect(
      (await bucket('pickups').count()) === 0 && (await bucket('returns').count()) === 0,
      'only the overdue bucket shows',
    );
    expect(
      (await byTest('day-filter-overdue').getAttribute('aria-pressed')) === 'true',
      'the overdue filter is on',
    );
    const overdue = await dayRow('overdue').innerText();
    expect(overdue.includes(booked.overdue.reference), `the overdue rental is listed: ${overdue}`);
    expect(/2 days late/.test(overdue), `the row says how late it is: ${overdue}`);
    expect(overdue.includes('3 × Pressure washer'), `the row lists the items: ${overdue}`);
    expect(overdue.includes('+94 77 123 4567'), `the row shows the phone: ${overdue}`);
    await shots('day-sheet-overdue');
  });

  await suite.flow('the day sheet lists the day in time order and keeps drafts out', async () => {
    await sheet.getByRole('button', { name: 'All', exact: true }).click();
    await dayRow('pickups').first().waitFor();
    const pickups = await bucket('pickups').innerText();
    expect(pickups.includes(booked.pickup.reference), 'the ready pick-up is listed');
    expect(!pickups.includes(booked.draft.reference), 'the draft stays out');
    expect(
      (await dayRow('pickups', booked.pickup.reference).getByRole('button').innerText()).includes(
        'Hand over',
      ),
      'a prepared pick-up offers Hand over',
    );
    expect(
      (await dayRow('returns', booked.returning.reference).innerText()).includes('Take back'),
      'a return due today offers Take back',
    );
    await shots('day-sheet');
    await byTest('day-sheet-drafts').check();
    await dayRow('pickups', booked.draft.reference).waitFor();
    await byTest('day-sheet-drafts').uncheck();
    await dayRow('pickups', booked.draft.reference).waitFor({ state: 'detached' });

    // Another day: yesterday had none of today's pick-ups.
    await sheet.getByRole('button', { name: 'Previous', exact: true }).click();
    expect(
      (await byTest('day-sheet-date').inputValue()) ===
        shownDate(isoDate(today().now - DAY_S), dateFormat),
      'the date steps back one day',
    );
    await dayRow('pickups', booked.pickup.reference).waitFor({ state: 'detached' });
    // Typing a whole date in the shop's format shows that day.
    await byTest('day-sheet-date').fill(shownDate(isoDate(today().now), dateFormat));
    await dayRow('pickups', booked.pickup.reference).waitFor();
  });

  await suite.flow('T takes back and H hands over from a focused row', async () => {
    await dayRow('returns', booked.returning.reference).focus();
    await page.keyboard.press('t');
    await details.waitFor();
    const box = byTest('action-box');
    await box.waitFor();
    expect(
      (await box.locator('h3').innerText()).toLowerCase().includes('return'),
      'the return opens',
    );
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });

    const row = dayRow('pickups', booked.pickup.reference);
    await row.focus();
    await page.keyboard.press('ArrowDown');
    expect(
      !(await row.evaluate((element) => element === document.activeElement)),
      'ArrowDown moves to the next row',
    );
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('h');
    await box.waitFor();
    await shots('day-sheet-hand-over');
    await box.getByRole('button', { name: 'Confirm action' }).click();
    await toast('Record updated').waitFor();
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
    // Handed over, it leaves the pick-ups.
    await dayRow('pickups', booked.pickup.reference).waitFor({ state: 'detached' });
  });

  await suite.flow('the calendar agenda groups every booking of its days', async () => {
    await byTest('view-calendar').click();
    const agenda = byTest('agenda');
    await agenda.locator('.agenda-entry', { hasText: booked.pickup.reference }).waitFor();
    expect(
      (await agenda.locator('.agenda-entry', { hasText: booked.overdue.reference }).count()) === 0,
      'a booking collected before the window is not in it',
    );
    await agenda.getByRole('button', { name: 'Previous', exact: true }).click();
    await agenda.locator('.agenda-entry', { hasText: booked.overdue.reference }).waitFor();
    await shots('agenda-window');
    await page.keyboard.press('Alt+V');
    await page.locator('.screen .record-table tbody tr').first().waitFor();
    expect(
      (await byTest('view-list').getAttribute('aria-pressed')) === 'true',
      'Alt+V switches back to the list',
    );
  });

  await suite.flow('a staff member changes their own password in My account', async () => {
    await switchUser('kamal', CLERK_PASSWORD);
    await byTest('open-my-account').click();
    const account = byTest('my-account');
    await account.getByLabel('Current password').fill(CLERK_PASSWORD);
    await account.getByLabel('New password').fill(CLERK_NEW_PASSWORD);
    await shots('my-account');
    await account.getByRole('button', { name: 'Change password' }).click();
    await toast('Password changed successfully').waitFor();
    expect(
      (await account.getByLabel('Current password').inputValue()) === '',
      'no password stays on screen',
    );
    await page.keyboard.press('Escape');
    await account.waitFor({ state: 'detached' });
    await byTest('sign-out').click();
    await signIn('kamal', CLERK_PASSWORD);
    await byTest('signin-error').waitFor();
    await signIn('kamal', CLERK_NEW_PASSWORD);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
  });

  await suite.flow('disabling an account asks once, and Cancel keeps it', async () => {
    await switchUser('admin', ADMIN_PASSWORD);
    await page.keyboard.press('Alt+Shift+E');
    const row = page.locator('.screen .record-table tbody tr', { hasText: 'kamal' });
    await row.click();
    const employee = byTest('employee-details');
    await byTest('disable-account').click();
    const confirm = byTest('confirm-dialog');
    await confirm.getByText('cannot sign in again', { exact: false }).waitFor();
    await shots('confirm-disable-account');
    // Escape closes the question only; nothing was disabled.
    await page.keyboard.press('Escape');
    await confirm.waitFor({ state: 'detached' });
    await employee.waitFor();
    await page.keyboard.press('Escape');
    await employee.waitFor({ state: 'detached' });
    await row.getByText('Active').waitFor();

    await row.click();
    await byTest('disable-account').click();
    await confirm.getByRole('button', { name: 'Disable account' }).click();
    await toast('Account disabled').waitFor();
    await row.getByText('Disabled').waitFor();
  });

  await suite.flow('the guided tour never covers what it explains', async () => {
    await page.keyboard.press('Alt+G');
    const tour = byTest('guided-tour');
    await tour.waitFor();
    for (let step = 1; ; step += 1) {
      const highlight = await tour.locator('.tour-highlight').boundingBox();
      const card = await tour.locator('.tour-card').boundingBox();
      const viewport = page.viewportSize();
      const apart =
        card.x >= highlight.x + highlight.width ||
        highlight.x >= card.x + card.width ||
        card.y >= highlight.y + highlight.height ||
        highlight.y >= card.y + card.height;
      expect(apart, `step ${step}: the card clears the highlight`);
      expect(
        card.y >= 0 && card.y + card.height <= viewport.height,
        `step ${step}: the card stays inside the window`,
      );
      if (step === 1) await shots('tour-placement');
      const finish = tour.getByRole('button', { name: 'Finish' });
      if ((await finish.count()) > 0) {
        await finish.click();
        break;
      }
      await tour.getByRole('button', { name: 'Next' }).click();
    }
    await tour.waitFor({ state: 'detached' });
  });
}
