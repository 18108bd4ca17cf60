// E-mail in the browser: the E-mail settings with a write-only password and a plain connection
// refused beside its field, a test message followed until the server's own words come back, a
// booking's invoice sent to its customer from Rental details, and that message in the Outbox,
// queued, opened as it will be sent, and cancelled. No mail server listens in these flows: the
// settings point at a closed port on this computer, so every delivery attempt fails to connect.
import { expect, ipc } from './harness.mjs';
import { ADMIN_PASSWORD } from './session.mjs';

const DAY_S = 86_400;
const CUSTOMER = 'Ruwani Jayasinghe';
const ADDRESS = 'ruwani@example.com';
const NO_ADDRESS_CUSTOMER = 'Sunil Wickramasinghe';
const SENDER = 'desk@harbour-tools.example';
// Nothing listens here: a connection is refused at once.
const CLOSED_PORT = '2';

export async function outboxFlows(session) {
  const { page, server, byTest, shots, signIn, skipTourIfShown } = session;
  const suite = session.chainedSuite();
  const section = (name) =>
    page.locator(`[data-testid="section-nav"] [data-section="${name}"]`).click();
  const toast = (text) => page.locator('.toast', { hasText: text }).last();
  const details = byTest('rental-details');
  const booked = {};
  let admin;

  await suite.flow('customers with and without an e-mail address have bookings', async () => {
    admin = await ipc(server, 'execute', {
      action: 'login',
      payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
    });
    const call = (action, payload) =>
      ipc(server, 'execute', { action, token: admin.token, payload });
    await call('party.save', { kind: 'customer', name: CUSTOMER, email: ADDRESS, address: '' });
    await call('party.save', { kind: 'customer', name: NO_ADDRESS_CUSTOMER, address: '' });
    const customers = await call('list', { kind: 'customers' });
    const product = await call('product.create', {
      sku: 'TR-900',
      name: 'Tile cutter',
      category: 'Cutting',
      tracking: 'quantity',
      quantity: 4,
      hourly: 400,
      daily: 1800,
      weekly: 8000,
      monthly: 26000,
      deposit: 0,
      cost: 0,
      replacement: 0,
      low_stock: 1,
    });
    const start = Math.floor(Date.now() / 1000) + 3 * DAY_S;
    for (const name of [CUSTOMER, NO_ADDRESS_CUSTOMER]) {
      const detail = await call('booking.create', {
        customer_id: customers.find((customer) => customer.name === name).id,
        status: 'confirmed',
        start_at: start,
        end_at: start + 2 * DAY_S,
        discount: 0,
        delivery_fee: 0,
        cleaning_fee: 0,
        coupon: '',
        delivery: '',
        notes: '',
        items: [{ product_id: product.id, asset_id: null, quantity: 1, interval: 'daily' }],
      });
      booked[name] = detail.booking;
    }
  });

  await suite.flow(
    'the E-mail tab saves the server and keeps the password write-only',
    async () => {
      // Start from a known state: the administrator in the workspace, no dialog open.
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
      await section('Settings');
      await byTest('settings').getByRole('tab', { name: 'E-mail', exact: true }).click();
      const card = byTest('mail-server');
      await card.waitFor();

      // A plain connection to another computer is refused beside the field and by the backend.
      await byTest('mail-host').fill('smtp.example.com');
      await byTest('mail-security').selectOption('plain');
      expect(
        (await byTest('mail-port').inputValue()) === '25',
        'the usual port follows the connection',
      );
      const note = byTest('mail-plain-note');
      expect(
        (await note.getAttribute('class')).includes('field-error'),
        'the plain connection is marked as refused for another computer',
      );
      await byTest('mail-sender-address').fill(SENDER);
      await card.getByTestId('mail-save').click();
      await card
        .locator('.alert', { hasText: 'allowed only to a server on this computer' })
        .waitFor();

      await byTest('mail-host').fill('127.0.0.1');
      expect(
        (await note.getAttribute('class')).includes('field-help'),
        'to this computer it is only explained',
      );
      await byTest('mail-port').fill(CLOSED_PORT);
      await byTest('mail-username').fill('desk');
      await byTest('mail-password').fill('Smtp-Secret-77');
      await byTest('mail-sender-name').fill('Harbour Tools & Hire');

      // Each kind has a switch and its text, with the placeholders beside it and a preview.
      const confirmed = byTest('mail-kind-booking_confirmed');
      await confirmed.getByTestId('mail-kind-enabled').check();
      await confirmed.getByTestId('mail-kind-edit').click();
      const subject = confirmed.getByTestId('mail-template-subject');
      expect(
        (await subject.inputValue()).includes('{reference}'),
        'the built-in text is there to edit',
      );
      await subject.fill('Booking {refrence} is confirmed');
      await confirmed.getByTestId('mail-unknown-placeholders').getByText('{refrence}').waitFor();
      await subject.fill('Booking {reference} is confirmed');
      await confirmed.getByTestId('mail-unknown-placeholders').waitFor({ state: 'detached' });
      await confirmed.getByTestId('mail-preview').click();
      const preview = confirmed.getByTestId('mail-preview-result');
      await preview.getByText('Dear Alex Example').waitFor();
      expect(
        /Booking \S+-000123 is confirmed/.test(await preview.innerText()),
        'the preview fills the placeholders with sample values',
      );
      await card.getByTestId('mail-save').click();
      await toast('E-mail settings saved').waitFor();
      await byTest('mail-password-state').getByText('A password is saved').waitFor();
      expect((await byTest('mail-password').inputValue()) === '', 'the password is not shown');

      const saved = await ipc(server, 'execute', {
        action: 'mail.settings',
        token: admin.token,
        payload: {},
      });
      expect(
        saved.password_set === true && !('password' in saved) && saved.port === 2,
        `the backend keeps the password to itself: ${JSON.stringify(saved).slice(0, 200)}`,
      );
      expect(
        saved.kinds.booking_confirmed.enabled &&
          saved.kinds.booking_confirmed.templates.en.subject === 'Booking {reference} is confirmed',
        'the switch and the text are saved',
      );
      // Clear only marks the saved password for removal; Keep it takes that back.
      await byTest('mail-password-clear').click();
      const state = byTest('mail-password-state');
      await state.getByText('The saved password is removed when you save').waitFor();
      await state.getByRole('button', { name: 'Keep it' }).click();
      await state.getByText('A password is saved').waitFor();

      await card.evaluate((element) => element.scrollIntoView({ block: 'start' }));
      await shots('email-server');
      await confirmed.evaluate((element) => element.scrollIntoView({ block: 'start' }));
      await shots('email-texts');
    },
  );

  await suite.flow("a test message shows the mail server's own words", async () => {
    const test = byTest('mail-test');
    expect(
      (await byTest('mail-test-to').inputValue()) === SENDER,
      'the test goes to the sender by default',
    );
    await byTest('mail-test-send').click();
    const outcome = test.getByTestId('mail-test-outcome');
    await outcome.waitFor();
    // No server listens: the first attempt fails to connect and the sender will try again.
    const error = test.getByTestId('mail-test-error');
    await error.waitFor({ timeout: 20000 });
    const words = await error.innerText();
    expect(words.trim() !== '', 'the failure is in the words the connection gave');
    await test.evaluate((element) => element.scrollIntoView({ block: 'end' }));
    await shots('email-test');
  });

  await suite.flow('Send to customer queues the invoice with its text', async () => {
    await section('Reservations');
    await page.locator('.record-table tbody tr', { hasText: NO_ADDRESS_CUSTOMER }).first().click();
    await details.locator('.details-summary').waitFor();
    await byTest('send-to-customer').click();
    const dialog = byTest('send-document');
    await dialog.getByText('This customer has no e-mail address').waitFor();
    expect(
      await byTest('send-document-submit').isDisabled(),
      'nothing can be sent without an address',
    );
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });

    const reference = booked[CUSTOMER].reference;
    await page.locator('.record-table tbody tr', { hasText: CUSTOMER }).first().click();
    await details.locator('.details-summary').waitFor();
    await byTest('send-to-customer').click();
    const subject = byTest('send-document-subject');
    await subject.waitFor();
    expect(
      (await byTest('send-document-to').inputValue()) === ADDRESS,
      "the customer's address is filled in",
    );
    expect(
      (await subject.inputValue()) === `Invoice ${reference} from Harbour Tools & Hire`,
      `the subject is filled from the booking: ${await subject.inputValue()}`,
    );
    const body = await byTest('send-document-body').inputValue();
    expect(body.startsWith(`Dear ${CUSTOMER},`), `the body greets the customer: ${body}`);
    await byTest('send-document-body').fill(`${body}\n\nSee you on the day!`);
    await shots('send-document');
    await byTest('send-document-submit').click();
    await toast('Queued for sending').waitFor();
    await byTest('send-document').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
  });

  await suite.flow('the Outbox shows the message queued and cancels it', async () => {
    const reference = booked[CUSTOMER].reference;
    await section('Outbox');
    await byTest('outbox').waitFor();
    await byTest('outbox-filter-queued').click();
    const row = page.locator('.record-table tbody tr', { hasText: ADDRESS });
    await row.first().waitFor();
    expect(
      (await row.first().locator('[data-status]').getAttribute('data-status')) === 'queued',
      'the message waits in the queue',
    );
    await shots('outbox');

    await row.first().click();
    const message = byTest('outbox-message');
    await message.waitFor();
    expect(
      (await byTest('message-recipient').innerText()) === ADDRESS,
      'the message goes to the customer',
    );
    expect(
      (await byTest('message-body').innerText()).includes('See you on the day!'),
      'the body is the one edited before sending',
    );
    await byTest('message-attachments').getByText(`${reference}-Invoice.pdf`).waitFor();
    // The sender has tried by now and failed to connect; the message stays queued meanwhile.
    await byTest('message-error').waitFor({ timeout: 20000 });
    await shots('outbox-message');

    await byTest('message-cancel').click();
    await byTest('confirm-cancel').waitFor();
    await byTest('confirm-cancel').getByTestId('confirm-destructive').click();
    await toast('Message cancelled').waitFor();
    await message.locator('[data-testid="message-view"][data-status="cancelled"]').waitFor();
    expect((await byTest('message-cancel').count()) === 0, 'a cancelled message offers no Cancel');
    await page.keyboard.press('Escape');
    await message.waitFor({ state: 'detached' });
    await byTest('outbox-filter-cancelled').click();
    await page.locator('.record-table tbody tr', { hasText: ADDRESS }).first().waitFor();
  });
}
