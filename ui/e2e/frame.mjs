// The frame every screen shares: first-run setup, sign-in, sections by role, language, lock.
import { expect, ipc } from './harness.mjs';
import { ADMIN_PASSWORD } from './session.mjs';

const AUDITOR_PASSWORD = 'ledger-reader-2024';

export async function frameFlows({
  suite,
  client,
  page,
  server,
  byTest,
  shot,
  setTheme,
  openClient,
  skipTourIfShown,
  signIn,
  navSections,
}) {
  await suite.flow(
    'first-run setup wizard creates the workspace and lands in the frame',
    async () => {
      await openClient();
      await byTest('setup-start').waitFor();
      await shot('setup-start-light');
      await byTest('setup-local').click();
      await byTest('owner-name').fill('Dilani Fernando');
      await byTest('business-name-input').fill('Harbour Tools & Hire');
      await shot('setup-details-light');
      await byTest('details-continue').click();
      await byTest('setup-wizard').waitFor();
      await shot('setup-welcome-light');
      await byTest('wizard-continue').click();
      expect(
        (await byTest('setup-business-name').inputValue()) === 'Harbour Tools & Hire',
        'business name carried over',
      );
      await setTheme('dark');
      await shot('setup-advanced-dark');
      await setTheme('light');
      await byTest('wizard-continue').click();
      await byTest('setup-password').fill(ADMIN_PASSWORD.slice(0, 11));
      await byTest('setup-confirm').fill(ADMIN_PASSWORD.slice(0, 11));
      expect(
        await byTest('wizard-continue').isDisabled(),
        'an 11-character password keeps the step incomplete',
      );
      await byTest('setup-password').fill(ADMIN_PASSWORD);
      await byTest('setup-confirm').fill(ADMIN_PASSWORD);
      await shot('setup-administrator-light');
      await byTest('wizard-continue').click();
      await byTest('finish-step').waitFor();
      await shot('setup-finish-light');
      await byTest('launch').click();
      await signIn('admin', ADMIN_PASSWORD);
      await byTest('workspace').waitFor();
      await byTest('guided-tour').waitFor();
      await shot('tour-light');
      await skipTourIfShown();
      const business = await byTest('business-name').textContent();
      expect(
        business === 'Harbour Tools & Hire',
        `sidebar shows the business name, got ${business}`,
      );
      expect(
        (await byTest('page-title').textContent()) === 'Rental overview',
        'the workspace opens on the overview',
      );
      await shot('workspace-light');
      await setTheme('dark');
      await shot('workspace-dark');
      await page.keyboard.press('Control+/');
      await byTest('shortcuts-dialog').waitFor();
      await shot('shortcuts-dark');
      await page.keyboard.press('Escape');
      await byTest('shortcuts-dialog').waitFor({ state: 'detached' });
      await setTheme('light');
    },
  );

  await suite.flow('a list section shows its records in the shared table', async () => {
    await page.keyboard.press('Alt+Shift+A');
    expect(
      (await byTest('page-title').textContent()) === 'Audit logs',
      'Alt+Shift+A opens the audit logs',
    );
    const count = byTest('record-count');
    await count.waitFor();
    const text = await count.textContent();
    expect(
      /^(1 record|[1-9]\d+ records|[2-9] records)$/.test(text),
      `the audit trail lists the set-up and sign-in, got ${text}`,
    );
    await shot('audit-logs-light');
    await setTheme('dark');
    await shot('audit-logs-dark');
    await setTheme('light');
    await page.keyboard.press('Alt+1');
  });

  await suite.flow(
    'signing out returns to the sign-in screen and signing in reopens the workspace',
    async () => {
      await byTest('sign-out').click();
      await byTest('signin-screen').waitFor();
      await shot('signin-light');
      await setTheme('dark');
      await shot('signin-dark');
      await setTheme('light');
      await signIn('admin', ADMIN_PASSWORD);
      await byTest('workspace').waitFor();
    },
  );

  await suite.flow("a wrong password shows the backend's message", async () => {
    await byTest('sign-out').click();
    await signIn('admin', 'not-the-password');
    const error = byTest('signin-error');
    await error.waitFor();
    const text = await error.textContent();
    expect(
      text.includes('Invalid username or password'),
      `expected the backend's message, got ${text}`,
    );
    await shot('signin-error-light');
    await signIn('admin', ADMIN_PASSWORD);
    await byTest('workspace').waitFor();
  });

  await suite.flow('Ctrl+L locks the workspace and a reload restores the session', async () => {
    await page.locator('[data-section="Customers"]').click();
    await page.keyboard.press('Control+L');
    await byTest('signin-screen').waitFor();
    expect((await byTest('workspace').count()) === 0, 'the workspace is gone after locking');
    await openClient(client.origin + '/');
    await byTest('workspace').waitFor();
    expect((await byTest('signin-screen').count()) === 0, 'no sign-in was needed after the reload');
  });

  await suite.flow('an auditor sees only the sections of that role', async () => {
    const admin = await ipc(server, 'execute', {
      action: 'login',
      payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
    });
    await ipc(server, 'execute', {
      action: 'employee.create',
      token: admin.token,
      payload: {
        username: 'audrey',
        name: 'Audrey Silva',
        role: 'auditor',
        password: AUDITOR_PASSWORD,
      },
    });
    await byTest('sign-out').click();
    await signIn('audrey', AUDITOR_PASSWORD);
    await byTest('workspace').waitFor();
    await skipTourIfShown();
    const sections = await navSections();
    const expected = [
      'Dashboard',
      'Reservations',
      'Rentals',
      'Inventory',
      'Customers',
      'Suppliers',
      'Returns',
      'Maintenance',
      'Payments',
      'Invoices',
      'Reports',
      'Audit logs',
    ];
    expect(JSON.stringify(sections) === JSON.stringify(expected), `auditor sections: ${sections}`);
    await page.keyboard.press('Alt+Shift+E');
    expect(
      (await byTest('page-title').textContent()) === 'Rental overview',
      'Alt+Shift+E does not open Employees',
    );
    await page.keyboard.press('Alt+Shift+A');
    expect(
      (await byTest('page-title').textContent()) === 'Audit logs',
      'Alt+Shift+A opens the audit logs',
    );
  });

  await suite.flow('choosing a language re-renders the navigation', async () => {
    await byTest('language-select').selectOption('de');
    await page.locator('[data-section="Reports"]', { hasText: 'Berichte' }).waitFor();
    await page.locator('[data-section="Dashboard"]', { hasText: 'Übersicht' }).waitFor();
    expect(
      (await page.evaluate(() => localStorage.getItem('korvel_language'))) === 'de',
      'the choice is stored',
    );
    await shot('workspace-german-light');
    await byTest('language-select').selectOption('en');
    await page.locator('[data-section="Reports"]', { hasText: 'Reports' }).waitFor();
  });
}
