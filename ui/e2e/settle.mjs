// A shop's ordinary day at the rental desk: a rental comes back damaged and its money is settled in
// one step, and a customer who arrives before the booked time has the rental started now.
import { expect, ipc, wallClock } from './harness.mjs';
import { ADMIN_PASSWORD } from './session.mjs';

const HOUR = 3600;
const now = () => Math.floor(Date.now() / 1000);

export async function settleFlows(session) {
  const { page, server, byTest, shots, signIn, skipTourIfShown } = session;
  const suite = session.chainedSuite();
  const details = byTest('rental-details');
  const actionBox = byTest('action-box');
  const settleBox = byTest('settle-box');
  const toast = (text) => page.locator('.toast', { hasText: text }).last();
  let call;
  let productId;

  /** Books one mixer for `customer` from `start` (seconds) for a day, confirmed and ready. */
  async function readyBooking(customer, start) {
    const { id: customerId } = await call('party.save', {
      kind: 'customer',
      name: customer,
      address: '4 Temple Road, Kandy',
    });
    const created = await call('booking.create', {
      customer_id: customerId,
      status: 'confirmed',
      start_at: start,
      end_at: start + 24 * HOUR,
      discount: 0,
      delivery_fee: 0,
      cleaning_fee: 0,
      coupon: '',
      delivery: '',
      notes: '',
      items: [{ product_id: productId, asset_id: null, quantity: 1, interval: 'daily' }],
    });
    const id = created.booking.id;
    await call('booking.transition', { id, status: 'ready', fee: 0 });
    await call('payment.post', {
      booking_id: id,
      kind: 'deposit',
      amount: 10000,
      method: 'cash',
      reference: '',
      notes: '',
    });
    return id;
  }

  async function openBooking(customer) {
    await page.keyboard.press('Alt+2');
    const search = page.getByRole('searchbox', { name: 'Search records…' });
    await search.fill(customer);
    await page.locator('.record-table tbody tr', { hasText: customer }).first().click();
    await details.locator('.details-summary').waitFor();
  }

  const figure = async (testId) => (await byTest(testId).textContent()).trim();
  const statusShown = () => details.locator('.details-summary .badge').getAttribute('data-status');

  await suite.flow('the desk has a mixer to rent and two bookings for it', async () => {
    const admin = await ipc(server, 'execute', {
      action: 'login',
      payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
    });
    call = (action, payload) => ipc(server, 'execute', { action, token: admin.token, payload });
    // The settings flows leave a three-period minimum behind; these flows price single days.
    await call('settings.save', { ...(await call('settings', {})), minimum_periods: 1 });
    ({ id: productId } = await call('product.create', {
      sku: 'MX-140',
      name: 'Concrete mixer 140L',
      category: 'Site equipment',
      tracking: 'quantity',
      quantity: 2,
      hourly: 600,
      daily: 4000,
      weekly: 20000,
      monthly: 60000,
      deposit: 10000,
      cost: 0,
      replacement: 0,
      low_stock: 0,
    }));
    const back = await readyBooking('Nuwan Gunawardena', now() - HOUR);
    await call('booking.transition', {
      id: back,
      status: 'checked_out',
      condition: 'Good',
      accessories: '',
      meter: '',
      fee: 0,
    });
    await readyBooking('Dilani Wickramasinghe', now() + 20 * HOUR);
    await byTest('sign-out').click();
    await signIn('admin', ADMIN_PASSWORD);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
  });

  await suite.flow('a rental comes back damaged and is settled to zero in one step', async () => {
    await openBooking('Nuwan Gunawardena');
    expect((await figure('deposit-held')).includes('100.00'), 'the deposit of 100.00 is held');
    await details.getByRole('button', { name: 'Record return', exact: true }).click();
    await actionBox.waitFor();
    await actionBox
      .locator('select[name="item_id"]')
      .selectOption({ label: 'Concrete mixer 140L (1 out)' });
    await actionBox.getByLabel('Incoming condition / missing accessories').fill('Dented drum');
    await actionBox.getByLabel('Approved damage charge').fill('25.00');
    const preview = byTest('return-preview');
    await preview.locator('dd', { hasText: '25.00' }).first().waitFor();
    const previewed = await preview.textContent();
    expect(previewed.includes('65.00'), `the preview shows 65.00 outstanding after: ${previewed}`);
    expect(previewed.includes('Everything is back'), `the preview says it completes: ${previewed}`);
    await preview.scrollIntoViewIfNeeded();
    await shots('return-preview');
    await actionBox.getByRole('button', { name: 'Confirm action' }).click();
    await actionBox.waitFor({ state: 'detached' });
    await toast('Record updated').waitFor();
    expect((await statusShown()) === 'completed', 'the last unit back completes the rental');

    // The last unit back opens the settlement with the deposit covering the charges.
    await settleBox.waitFor();
    const amount = (kind) => settleBox.locator(`input[name="${kind}-amount"]`).inputValue();
    expect((await amount('deposit_deduction')) === '65.00', 'rent and damage from the deposit');
    expect((await amount('deposit_refund')) === '35.00', 'the rest of the deposit goes back');
    expect(
      (await settleBox.locator('input[name="deposit_deduction-notes"]').inputValue()) !== '',
      'the deduction carries a reason',
    );
    const after = await byTest('settle-after').textContent();
    expect((after.match(/0\.00/g) ?? []).length === 2, `both balances end at zero: ${after}`);
    await settleBox.evaluate((box) => box.scrollIntoView({ block: 'start' }));
    await shots('settle-box');
    await settleBox.getByRole('button', { name: 'Confirm action' }).click();
    await settleBox.waitFor({ state: 'detached' });
    await toast('Record updated').waitFor();
    expect((await figure('outstanding')).includes('0.00'), 'nothing is outstanding');
    expect(!(await figure('outstanding')).includes('-'), 'no credit is left either');
    expect((await figure('deposit-held')).includes('0.00'), 'no deposit is held');
    const ledger = await byTest('payment-ledger').textContent();
    expect(
      ledger.indexOf('deduction') < ledger.indexOf('refund') && ledger.includes('refund'),
      `the deduction is posted before the deposit refund: ${ledger}`,
    );
    const history = await byTest('return-history').textContent();
    expect(history.includes('Concrete mixer 140L'), `the return names the item: ${history}`);
    expect(
      !(await details.getByRole('button', { name: 'Settle', exact: true }).isVisible()),
      'a settled booking offers no settlement',
    );
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
  });

  await suite.flow('a customer arrives early and the rental is started now', async () => {
    await openBooking('Dilani Wickramasinghe');
    await details.getByRole('button', { name: /^checked out$/i }).click();
    await actionBox.waitFor();
    const start = actionBox.getByRole('button', { name: 'Start the rental now' });
    await start.waitFor();
    await shots('checkout-early');
    await start.click();
    const box = byTest('start-now-box');
    await box.waitFor();
    const quote = byTest('start-now-quote');
    await quote.waitFor();
    const priced = await quote.textContent();
    expect(/40\.00.*→.*80\.00/.test(priced), `one day becomes two: ${priced}`);
    await shots('start-now');
    await byTest('start-now-confirm').click();
    await box.waitFor({ state: 'detached' });
    // On to the hand-over, which now lies inside the rental period.
    await actionBox.waitFor();
    await actionBox.getByRole('button', { name: 'Confirm action' }).click();
    await actionBox.waitFor({ state: 'detached' });
    expect((await statusShown()) === 'checked_out', 'the goods are out');
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
  });

  await suite.flow('an extension shows its charge before it is confirmed', async () => {
    await openBooking('Dilani Wickramasinghe');
    await details.getByRole('button', { name: 'Extend rental', exact: true }).click();
    await actionBox.waitFor();
    const field = actionBox.getByLabel('New return date & time');
    const dates = await details.locator('.details-summary .muted').textContent();
    const shown = await field.inputValue();
    expect(
      shown !== '' && dates.trim().endsWith(shown.replace('T', ' ')),
      `the field starts at the current end (${dates}), got ${shown}`,
    );
    // Two days booked since the rental started now; a day more is a third day's rent.
    await field.fill(wallClock(68));
    const preview = byTest('extend-preview');
    await preview.locator('dd', { hasText: '120.00' }).first().waitFor();
    const priced = await preview.textContent();
    expect(priced.includes('40.00'), `the extra day costs 40.00: ${priced}`);
    await preview.scrollIntoViewIfNeeded();
    await shots('extend-preview');
    await page.keyboard.press('Escape');
    await actionBox.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
  });

  await suite.flow('a refund marks its reason as required before it is sent', async () => {
    await openBooking('Dilani Wickramasinghe');
    await details.getByRole('button', { name: 'Record payment', exact: true }).click();
    await actionBox.waitFor();
    const reasonLabel = actionBox.locator('label', { hasText: 'Reason / notes' });
    expect(
      (await reasonLabel.locator('.required-mark').count()) === 0,
      'a payment needs no reason',
    );
    await actionBox.getByLabel('Entry type').selectOption('deposit_refund');
    await reasonLabel.locator('.required-mark').waitFor();
    expect(
      (await actionBox.getByLabel('Amount').inputValue()) === '100.00',
      'a deposit refund proposes the deposit held',
    );
    await actionBox.getByRole('button', { name: 'Confirm action' }).click();
    await actionBox.getByText('Reason / notes is required').waitFor();
    await shots('refund-reason');
    await page.keyboard.press('Escape');
    await actionBox.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
  });
}
