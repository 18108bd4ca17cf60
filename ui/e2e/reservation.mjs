// New reservation among many records: keys that work the moment it opens, customers and products
// searched and paged by the backend, a customer created in place, scanning, and a booking edited
// with its price preview following the changes.
import { expect, ipc } from './harness.mjs';
import { ADMIN_PASSWORD } from './session.mjs';

const DAY_MS = 86_400_000;

/** A date-time field's text, `days` from today's business date (Asia/Colombo) at `time`. */
function fieldText(days, time) {
  const today = new Date(Date.now() + 5.5 * 3_600_000).toISOString().slice(0, 10);
  const date = new Date(Date.parse(`${today}T12:00:00Z`) + days * DAY_MS).toISOString();
  return `${date.slice(0, 10)}T${time}`;
}
const instant = (text) => Date.parse(`${text}:00+05:30`) / 1000;
/** The same date as the workspace shows it: the set-up flow chose DD/MM/YYYY. */
const shownDate = (days) => fieldText(days, '').slice(0, 10).split('-').reverse().join('/');

export async function reservationFlows(session) {
  const { page, server, byTest, shots, signIn, skipTourIfShown } = session;
  const suite = session.chainedSuite();
  const dialog = byTest('new-reservation-dialog');
  const details = byTest('rental-details');
  const customer = dialog.getByRole('combobox', { name: 'Customer' });
  const lines = dialog.locator('[data-testid="reservation-line"]');
  const productOf = (line) => line.getByRole('combobox', { name: 'Product' });
  const toast = (text) => page.locator('.toast', { hasText: text }).last();
  /** The total of the newest price preview, once it answers the form as it is. */
  const previewTotal = async () => {
    await dialog.locator('[data-testid="quote"]:not(.stale)').waitFor();
    return dialog.getByTestId('quote-total').textContent();
  };

  // Whole lists of customers, products or assets are what this dialog must never ask for.
  const wholeLists = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/ipc/execute')) return;
    const { action, payload } = request.postDataJSON() ?? {};
    if (
      action === 'list' &&
      ['customers', 'inventory', 'assets'].includes(payload?.kind) &&
      payload?.limit === undefined
    ) {
      wholeLists.push(payload.kind);
    }
  });

  await suite.flow('many customers and products are on the books', async () => {
    const admin = await ipc(server, 'execute', {
      action: 'login',
      payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
    });
    const call = (action, payload) =>
      ipc(server, 'execute', { action, token: admin.token, payload });
    const party = (name, phone, email = '') =>
      call('party.save', { id: '', kind: 'customer', name, phone, email, allow_duplicate: true });
    for (let i = 1; i <= 45; i += 1) {
      await party(`Walk-in customer ${String(i).padStart(2, '0')}`, `0110000${100 + i}`);
    }
    await party('Ruwan Jayawardena', '0712 345 678', 'ruwan@example.lk');
    const rates = {
      hourly: 200,
      weekly: 6000,
      monthly: 18000,
      deposit: 1000,
      cost: 0,
      replacement: 0,
      low_stock: 1,
    };
    for (let i = 1; i <= 25; i += 1) {
      const n = String(i).padStart(2, '0');
      await call('product.create', {
        ...rates,
        sku: `BT-${n}`,
        name: `Bench tool ${n}`,
        category: 'Workshop',
        tracking: 'quantity',
        quantity: 2,
        daily: 500,
      });
    }
    await call('product.create', {
      ...rates,
      sku: 'ZCC-1',
      name: 'Zoom camera crane',
      category: 'Film',
      tracking: 'quantity',
      quantity: 3,
      daily: 4000,
    });
    await call('product.create', {
      ...rates,
      sku: 'TD-SET',
      name: 'Tripod dolly',
      category: 'Film',
      tracking: 'serialized',
      assets: [
        { tag: 'TD-01', serial: 'DOL-7001' },
        { tag: 'TD-02', serial: 'DOL-7002' },
      ],
      daily: 1500,
    });
    // A rental already handed over, for the edit that does not reprice.
    const [walkIn] = (
      await call('list', { kind: 'customers', search: 'Walk-in customer 01', limit: 1 })
    ).rows;
    const [tool] = (await call('list', { kind: 'inventory', search: 'BT-01', limit: 1 })).rows;
    const { booking } = await call('booking.create', {
      customer_id: walkIn.id,
      status: 'confirmed',
      start_at: instant(fieldText(-1, '09:00')),
      end_at: instant(fieldText(2, '09:00')),
      discount: 0,
      delivery_fee: 0,
      cleaning_fee: 0,
      coupon: '',
      delivery: '',
      notes: '',
      items: [{ product_id: tool.id, asset_id: null, quantity: 1, interval: 'daily' }],
    });
    await call('booking.transition', { id: booking.id, status: 'ready', fee: 0 });
    await call('payment.post', {
      id: booking.id,
      booking_id: booking.id,
      kind: 'deposit',
      amount: booking.deposit,
      method: 'cash',
      reference: '',
      reverses: null,
      notes: '',
    });
    await call('booking.transition', {
      id: booking.id,
      status: 'checked_out',
      condition: 'Good',
      accessories: '',
      meter: '',
      fee: 0,
    });
    await byTest('sign-out').click();
    await signIn('admin', ADMIN_PASSWORD);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
  });

  await suite.flow(
    'New reservation takes Alt+A at once, with the focus on the customer',
    async () => {
      await page.keyboard.press('Alt+2');
      await page.locator('.record-table, .empty-state').first().waitFor();
      await page.keyboard.press('Alt+N');
      await dialog.waitFor();
      await page.keyboard.press('Alt+A');
      expect((await lines.count()) === 2, `Alt+A added a second line, got ${await lines.count()}`);
      expect(
        await customer.evaluate((input) => input === document.activeElement),
        'the customer field has the focus',
      );
    },
  );

  await suite.flow('a customer is found by phone among many and picked by keyboard', async () => {
    await page.keyboard.type('0712 345');
    const options = dialog.getByRole('listbox').getByRole('option');
    await options.filter({ hasText: 'Ruwan Jayawardena' }).waitFor();
    const found = await options.allTextContents();
    expect(
      found.length === 1 && found[0].includes('0712 345 678') && found[0].includes('ruwan@'),
      `one match, shown with phone and e-mail, got ${found}`,
    );
    await page.keyboard.press('Enter');
    await dialog.getByRole('listbox').waitFor({ state: 'detached' });
    expect((await customer.inputValue()) === 'Ruwan Jayawardena', 'the customer is chosen');

    // A search matching more than a page shows a page, and Down past its end shows more.
    await customer.fill('walk-in');
    await dialog.getByText('20 of 45 shown').waitFor();
    for (let i = 0; i < 20; i += 1) await page.keyboard.press('ArrowDown');
    await dialog.getByText('40 of 45 shown').waitFor();
    const highlighted = await dialog.locator('[role="option"][aria-selected="true"]').textContent();
    expect(highlighted.includes('Walk-in customer 20'), `Down moved through, got ${highlighted}`);
    await shots('reservation-customer-search');
    await page.keyboard.press('Escape');
    await dialog.getByRole('listbox').waitFor({ state: 'detached' });
    expect(await dialog.isVisible(), 'Escape closed the list, not the dialog');
    expect((await customer.inputValue()) === 'Ruwan Jayawardena', 'the choice stands');
  });

  await suite.flow('a customer created in place becomes the reservation’s customer', async () => {
    await dialog.getByRole('button', { name: 'New customer' }).click();
    const form = byTest('contact-dialog');
    await form.waitFor();
    await form.getByLabel('Name').fill('Kasun Wickramasinghe');
    await form.getByLabel('Phone').fill('0777 100 200');
    await form.getByRole('button', { name: 'Save customer' }).click();
    await form.waitFor({ state: 'detached' });
    await fieldShows(customer, 'Kasun Wickramasinghe');
    expect(await dialog.isVisible(), 'the reservation stays open');
  });

  await suite.flow('a product beyond the first page is searched and scanned by code', async () => {
    const first = lines.nth(0);
    await productOf(first).click();
    await first.getByRole('listbox').getByRole('option').nth(19).waitFor();
    const firstPage = await first.getByRole('listbox').getByRole('option').allTextContents();
    expect(!firstPage.some((text) => text.includes('Zoom')), 'the crane is not on the first page');
    await productOf(first).fill('zoom');
    await first
      .getByRole('listbox')
      .getByRole('option', { name: /Zoom camera crane · ZCC-1/ })
      .waitFor();
    await page.keyboard.press('Enter');
    expect(
      (await productOf(first).inputValue()) === 'Zoom camera crane · ZCC-1',
      'the picked product stays shown',
    );
    await first.getByLabel('Quantity').fill('2');

    const second = lines.nth(1);
    await productOf(second).fill('dolly');
    await second
      .getByRole('listbox')
      .getByRole('option', { name: /Tripod dolly · TD-SET/ })
      .click();
    // The chosen product's assets arrive in their own call.
    await second.getByLabel('Asset').locator('option', { hasText: 'TD-02' }).waitFor({
      state: 'attached',
    });
    const assets = await second.getByLabel('Asset').locator('option').allTextContents();
    expect(
      JSON.stringify(assets) === JSON.stringify(['Select…', 'TD-01', 'TD-02']),
      `the dolly's own assets are offered, got ${assets}`,
    );
    await second.getByLabel('Asset').selectOption({ label: 'TD-01' });

    const scanner = dialog.locator('[data-code-scanner]');
    const scan = async (code, message) => {
      await page.keyboard.press('Alt+B');
      await page.keyboard.type(code);
      await page.keyboard.press('Enter');
      await dialog.locator('.scanner-message', { hasText: message }).waitFor();
    };
    await scan('DOL-7002', 'Rental item added.');
    await scan('TD-01', 'This asset is already in the reservation.');
    await scan('ZCC-1', 'Rental item added.');
    await scan('ZCC', 'Code not found. Add this product to inventory first.');
    expect(
      await scanner.evaluate((input) => input === document.activeElement),
      'the scanner keeps the focus',
    );
    expect(
      (await lines.count()) === 3,
      `the scanned asset is a third line, got ${await lines.count()}`,
    );
    expect((await first.getByLabel('Quantity').inputValue()) === '3', 'the crane’s code adds one');
    await fieldShows(productOf(lines.nth(2)), 'Tripod dolly · TD-SET');

    await dialog.getByLabel('Collection date & time').fill(fieldText(2, '09:00'));
    await dialog.getByLabel('Return date & time').fill(fieldText(4, '09:00'));
    await first.getByTestId('line-stock').filter({ hasText: '3 free' }).waitFor();
    await previewTotal();
    await shots('reservation-new');
    // Beside the lines where the dialog is wide enough, under them where it is not.
    const placed = async () => {
      const items = await dialog.locator('.line-editor').boundingBox();
      const price = await dialog.locator('.reservation-preview').boundingBox();
      return {
        beside: price.x >= items.x + items.width && price.y < items.y + items.height,
        under: price.y >= items.y + items.height,
      };
    };
    expect((await placed()).beside, 'the price preview stands beside the lines');
    const wide = page.viewportSize();
    await page.setViewportSize({ width: 900, height: 800 });
    expect((await placed()).under, 'in a narrow window the preview follows the lines');
    await session.shot('reservation-narrow-light');
    await page.setViewportSize(wide);
    await dialog.getByRole('button', { name: 'Create reservation' }).click();
    await dialog.waitFor({ state: 'detached' });
    await toast('Reservation created').waitFor();
    expect(wholeLists.length === 0, `no whole list was read, got ${wholeLists}`);
  });

  await suite.flow(
    'a booking’s dates and lines are edited with the preview following',
    async () => {
      await page.locator('.record-table tbody tr', { hasText: 'Kasun Wickramasinghe' }).click();
      await details.locator('.details-summary').waitFor();
      await details.getByRole('button', { name: 'Edit booking' }).click();
      await dialog.waitFor();
      const title = (await dialog.locator('h2').textContent()).trim();
      expect(title === 'Edit booking', `titled Edit booking, got ${title}`);
      expect((await dialog.getByLabel('Create as').count()) === 0, 'no initial status to choose');
      await fieldShows(customer, 'Kasun Wickramasinghe');
      expect((await lines.count()) === 3, 'the booking’s three lines');
      const first = lines.nth(0);
      await fieldShows(productOf(first), 'Zoom camera crane · ZCC-1');
      expect((await first.getByLabel('Quantity').inputValue()) === '3', 'its quantity');
      const until = await dialog.getByLabel('Return date & time').inputValue();
      expect(until === `${shownDate(4)} 09:00`, `its return date, got ${until}`);
      // The three cranes it holds itself still count as free for it.
      await first.getByTestId('line-stock').filter({ hasText: '3 free' }).waitFor();
      const before = await previewTotal();
      const booked = await dialog.getByTestId('quote-booked').textContent();
      expect(booked === before, `unchanged, it prices as booked: ${before} against ${booked}`);

      await dialog.getByLabel('Return date & time').fill(fieldText(5, '09:00'));
      await dialog
        .locator('[data-testid="quote"]:not(.stale) [data-testid="quote-total"]')
        .filter({ hasNotText: before })
        .waitFor();
      const longer = await previewTotal();
      await first.getByLabel('Quantity').fill('1');
      await lines.nth(2).getByRole('button', { name: 'Remove item' }).click();
      await dialog
        .locator('[data-testid="quote"]:not(.stale) [data-testid="quote-total"]')
        .filter({ hasNotText: longer })
        .waitFor();
      const edited = await previewTotal();
      await shots('reservation-edit');
      await dialog.getByRole('button', { name: 'Save changes' }).click();
      await dialog.waitFor({ state: 'detached' });
      await byTest('booking-totals').filter({ hasText: edited }).waitFor();
      await details
        .locator('.details-summary')
        .filter({ hasText: shownDate(5) })
        .waitFor();
      await page.keyboard.press('Escape');
      await details.waitFor({ state: 'detached' });
    },
  );

  await suite.flow('a rental already out changes its dates without repricing', async () => {
    await page.keyboard.press('Alt+3');
    await page.locator('.record-table tbody tr', { hasText: 'Walk-in customer 01' }).click();
    await details.locator('.details-summary').waitFor();
    const totals = await byTest('booking-totals').textContent();
    await details.getByRole('button', { name: 'Edit booking' }).click();
    await dialog.getByText('Dates change here without repricing').waitFor();
    await fieldShows(customer, 'Walk-in customer 01');
    expect((await lines.count()) === 0, 'no item lines to change');
    expect((await dialog.getByLabel('Discount amount').count()) === 0, 'no charges to change');
    await dialog.getByLabel('Return date & time').fill(fieldText(3, '18:00'));
    await dialog.getByLabel('Notes').fill('Kept a day longer');
    await shots('reservation-edit-out');
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await dialog.waitFor({ state: 'detached' });
    await details
      .locator('.details-summary')
      .filter({ hasText: `${shownDate(3)} 18:00` })
      .waitFor();
    const after = await byTest('booking-totals').textContent();
    expect(after === totals, `the prices stay: ${totals} then ${after}`);
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
  });
}

/** Chooses a customer in New reservation by searching for the name. */
export async function pickCustomer(dialog, name) {
  await dialog.getByRole('combobox', { name: 'Customer' }).fill(name);
  await dialog.getByRole('listbox').getByRole('option', { name }).first().click();
}

/** Chooses a line's product by searching for `search` and picking the entry reading `label`. */
export async function pickProduct(line, search, label) {
  await line.getByRole('combobox', { name: 'Product' }).fill(search);
  await line.getByRole('listbox').getByRole('option', { name: label }).click();
}

/** Waits until a field shows `text` (a picked record's name is read in the background). */
export async function fieldShows(locator, text) {
  const field = await locator.elementHandle();
  await locator.page().waitForFunction(([input, want]) => input.value === want, [field, text]);
}
