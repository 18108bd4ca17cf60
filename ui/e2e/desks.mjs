// One workspace shared by a host with two desks, each desk in a browser of its own. The host and
// the desks run as processes of their own, on folders of their own, apart from the serve the other
// files share. A reservation made at one desk shows on the other's open list without a reload; the
// Desks tab lists both desks; a host that stops is announced at the desks until it is back; a desk
// removed at the other may leave the workspace.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  clientUrl,
  expect,
  ipc,
  launchContext,
  startProgram,
  startServer,
  wallClock,
} from './harness.mjs';
import { pickCustomer, pickProduct } from './reservation.mjs';
import { ADMIN_PASSWORD, createSession } from './session.mjs';

const BUSINESS = 'Lagoon Lifts & Scaffolds';
const CUSTOMER = 'Tharindu Bandara';
const DESK_NAMES = ['Counter', 'Warehouse'];
// The desks read the change feed every half second; a write made elsewhere is on screen well
// within this, and a stopped host is noticed by the next read.
const ARRIVAL_MS = 5000;
const FINGERPRINT = /Certificate fingerprint \(SHA-256\): ((?:[0-9A-F]{2}:){31}[0-9A-F]{2})/;

/**
 * Starts `korvel-rental host` on `dataDir` at `listen`; resolves once it has printed both its
 * address and its certificate fingerprint.
 */
async function startHost(binary, dataDir, listen) {
  const program = await startProgram(
    binary,
    ['host', '--listen', listen, '--data-dir', dataDir],
    (output) => {
      const address = /hosting this workspace at (127\.0\.0\.1:\d+)/.exec(output);
      const fingerprint = FINGERPRINT.exec(output);
      return address && fingerprint && { address: address[1], fingerprint: fingerprint[1] };
    },
  );
  return { ...program.printed, kill: program.kill, stop: program.stop };
}

/** Pairs the folder `deskDir` with the running host as the desk `name`, as the commands would. */
function pairDesk(binary, host, hostDir, deskDir, name) {
  const run = (args) =>
    execFileSync(binary, args, { encoding: 'utf8', timeout: 20000, stdio: 'pipe' });
  const issued = run(['add-desk', '--data-dir', hostDir]);
  const code = /Pairing code: (\d{4}) (\d{4}) \(valid for 10 minutes, for one desk\)/.exec(issued);
  expect(code, `add-desk printed a pairing code: ${issued}`);
  const joined = run([
    'join',
    '--host',
    host.address,
    '--fingerprint',
    host.fingerprint,
    '--code',
    `${code[1]}${code[2]}`,
    '--name',
    name,
    '--data-dir',
    deskDir,
  ]);
  expect(joined.includes(`"${name}"`), `join names the desk: ${joined}`);
}

/** Creates the workspace from the first-run screen with a local administrator, then signs in. */
async function createWorkspace({ byTest, signIn, skipTourIfShown }) {
  await byTest('setup-start').waitFor();
  await byTest('setup-local').click();
  await byTest('owner-name').fill('Chamari Wijesekara');
  await byTest('business-name-input').fill(BUSINESS);
  await byTest('details-continue').click();
  await byTest('setup-wizard').waitFor();
  await byTest('wizard-continue').click();
  await byTest('setup-business-name').waitFor();
  await byTest('wizard-continue').click();
  await byTest('setup-password').fill(ADMIN_PASSWORD);
  await byTest('setup-confirm').fill(ADMIN_PASSWORD);
  await byTest('wizard-continue').click();
  await byTest('finish-step').waitFor();
  await byTest('launch').click();
  await signIn('admin', ADMIN_PASSWORD);
  await byTest('workspace').waitFor();
  await skipTourIfShown();
}

export async function deskFlows(session) {
  const { suite, binary, shotsDir } = session;
  const root = mkdtempSync(join(tmpdir(), 'korvel-desks-'));
  const hostDir = join(root, 'host');
  const started = { host: null, servers: [], clients: [], browsers: [] };
  const desks = [];
  const scriptErrors = [];
  // Whatever ends this script, none of the processes started here outlives it.
  const killAll = () => {
    started.host?.kill();
    for (const server of started.servers) server.kill();
    rmSync(root, { recursive: true, force: true });
  };
  process.on('exit', killAll);

  try {
    await suite.flow('a host and two desks paired with it start', async () => {
      started.host = await startHost(binary, hostDir, '127.0.0.1:0');
      for (const name of DESK_NAMES) {
        const dataDir = join(root, name.toLowerCase());
        pairDesk(binary, started.host, hostDir, dataDir, name);
        const server = await startServer(binary, { dataDir });
        started.servers.push(server);
        const client = await clientUrl(server);
        started.clients.push(client);
        const browser = await launchContext({ viewport: { width: 1280, height: 800 } });
        started.browsers.push(browser);
        browser.context.setDefaultTimeout(15000);
        const page = browser.context.pages()[0] ?? (await browser.context.newPage());
        page.on('console', (message) => {
          if (message.type() === 'error') scriptErrors.push(`${name}: ${message.text()}`);
        });
        page.on('pageerror', (error) => scriptErrors.push(`${name}: ${error}`));
        desks.push({ name, ...createSession({ suite, page, server, client, shotsDir, binary }) });
      }
    });
    if (desks.length !== DESK_NAMES.length) return;
    const [counter, warehouse] = desks;

    await suite.flow(
      'the first desk creates the shared workspace from the first-run screen',
      async () => {
        await counter.openClient();
        await createWorkspace(counter);
        expect(
          (await counter.byTest('business-name').textContent()) === BUSINESS,
          'the first desk shows the new business',
        );
      },
    );

    await suite.flow('the second desk asks for its own sign-in to the same workspace', async () => {
      const { page, byTest, signIn, skipTourIfShown } = warehouse;
      await warehouse.openClient();
      await page
        .locator('[data-testid="signin-screen"], [data-testid="workspace"]')
        .first()
        .waitFor();
      // Someone signed in at another desk is no one signed in here; the checks below still need
      // the workspace open, so the answer is judged once this desk is in it either way.
      const askedToSignIn = (await byTest('signin-screen').count()) > 0;
      if (askedToSignIn) await signIn('admin', ADMIN_PASSWORD);
      await byTest('workspace').waitFor();
      await skipTourIfShown();
      expect(
        (await byTest('business-name').textContent()) === BUSINESS,
        'the second desk shows the business the first one created',
      );
      expect(
        askedToSignIn,
        'the second desk opened signed in as the person who signed in at the first desk',
      );
    });

    await suite.flow(
      "a reservation made at one desk shows on the other desk's open list without a reload",
      async () => {
        const admin = await ipc(counter.server, 'execute', {
          action: 'login',
          payload: { username: 'admin', password: ADMIN_PASSWORD, remember: 'no' },
        });
        const call = (action, payload) =>
          ipc(counter.server, 'execute', { action, token: admin.token, payload });
        await call('party.save', { kind: 'customer', name: CUSTOMER, address: '4 Marine Drive' });
        await call('product.create', {
          sku: 'SC-6M',
          name: 'Scaffold tower 6 m',
          category: 'Access',
          tracking: 'quantity',
          quantity: 3,
          hourly: 500,
          daily: 3500,
          weekly: 15000,
          monthly: 45000,
          deposit: 0,
          cost: 0,
          replacement: 0,
          low_stock: 1,
        });

        // The Warehouse desk has the reservations open, and its feed has placed itself.
        const list = warehouse.page.locator('.record-table tbody tr', { hasText: CUSTOMER });
        await warehouse.page.keyboard.press('Alt+2');
        await warehouse.page.locator('.record-table, .empty-state').first().waitFor();
        await warehouse.page.waitForResponse((response) => response.url().endsWith('/ipc/changes'));
        expect((await list.count()) === 0, 'no reservation for the customer is listed yet');
        // A reload would start a new document, and this mark would be gone.
        await warehouse.page.evaluate(() => {
          window.deskFlowMark = 'still the same document';
        });

        const { page, byTest } = counter;
        await page.keyboard.press('Alt+2');
        await page.locator('.record-table, .empty-state').first().waitFor();
        await page.keyboard.press('Alt+N');
        const dialog = byTest('new-reservation-dialog');
        await dialog.waitFor();
        await pickCustomer(dialog, CUSTOMER);
        const line = dialog.locator('[data-testid="reservation-line"]').first();
        await pickProduct(line, 'scaffold', 'Scaffold tower 6 m · SC-6M');
        await line.getByLabel('Quantity').fill('2');
        await dialog.getByLabel('Collection date & time').fill(wallClock(24));
        await dialog.getByLabel('Return date & time').fill(wallClock(72));
        await dialog.getByRole('button', { name: 'Create reservation' }).click();
        await dialog.waitFor({ state: 'detached' });
        await page.locator('.toast', { hasText: 'Reservation created' }).last().waitFor();
        const made = page.locator('.record-table tbody tr', { hasText: CUSTOMER });
        await made.waitFor();
        const reference = (await made.locator('td').first().textContent()).trim();
        expect(/^RNT/.test(reference), `the new reservation has a reference, got ${reference}`);

        await list.waitFor({ timeout: ARRIVAL_MS });
        const row = await list.innerText();
        expect(row.includes(reference), `the other desk lists ${reference}: ${row}`);
        expect(
          (await warehouse.page.evaluate(() => window.deskFlowMark)) === 'still the same document',
          'the other desk showed the reservation without reloading the page',
        );
        await warehouse.shots('desk-reservation-arrived');
      },
    );

    await suite.flow('the Desks tab at a desk lists both desks of the workspace', async () => {
      const { page, byTest } = warehouse;
      await page.locator('[data-testid="section-nav"] [data-section="Settings"]').click();
      await byTest('settings').getByRole('tab', { name: 'Desks', exact: true }).click();
      const tab = byTest('desks');
      await tab.getByRole('button', { name: 'Add a desk' }).waitFor();
      await page
        .getByText(
          `This computer is the desk “Warehouse” of the workspace kept at ${started.host.address}.`,
        )
        .waitFor();
      for (const name of DESK_NAMES) {
        const row = tab.locator('.record-table tbody tr', { hasText: name });
        await row.waitFor();
        const text = await row.innerText();
        // A desk knows its own row, and offers no Remove there.
        const own = name === warehouse.name;
        expect(
          text.includes(own ? 'This desk' : 'Active'),
          `${name} is ${own ? 'this desk' : 'an active desk'}: ${text}`,
        );
        expect(
          (await row.getByRole('button', { name: 'Remove' }).count()) === (own ? 0 : 1),
          `${name} ${own ? 'cannot' : 'can'} be removed here`,
        );
      }
      const rows = await tab.locator('.record-table tbody tr').count();
      expect(rows === DESK_NAMES.length, `exactly the two paired desks are listed, got ${rows}`);
      await tab
        .locator('.record-table')
        .evaluate((element) => element.scrollIntoView({ block: 'end' }));
      await warehouse.shots('desk-desks-tab');
    });

    let hostAddress = '';
    await suite.flow('a stopped host is announced at the desk', async () => {
      const { page, byTest } = warehouse;
      hostAddress = started.host.address;
      await page.locator('[data-testid="section-nav"] [data-section="Reservations"]').click();
      await page.locator('.record-table tbody tr', { hasText: CUSTOMER }).waitFor();
      await started.host.stop();
      const banner = byTest('host-unreachable');
      await banner.waitFor({ timeout: ARRIVAL_MS });
      expect(
        (await banner.innerText()).includes('The host cannot be reached. Retrying…'),
        'the banner says the host is being retried',
      );
      await warehouse.shot('desk-host-unreachable-light');
    });

    await suite.flow('the announcement goes once the host is back', async () => {
      expect(hostAddress !== '', 'the host was stopped');
      // The same folder on the same address: the desks' pinned certificate still matches.
      started.host = await startHost(binary, hostDir, hostAddress);
      try {
        await warehouse.byTest('host-unreachable').waitFor({
          state: 'detached',
          timeout: ARRIVAL_MS,
        });
      } catch {
        await warehouse.shot('desk-host-back-light');
        throw new Error(
          `the desk still says the host cannot be reached ${ARRIVAL_MS} ms after it answers again`,
        );
      }
    });

    await suite.flow('a desk removed at another desk may leave the workspace', async () => {
      const { page, byTest } = warehouse;
      await page.locator('[data-testid="section-nav"] [data-section="Settings"]').click();
      await byTest('settings').getByRole('tab', { name: 'Desks', exact: true }).click();
      await byTest('desks')
        .locator('.record-table tbody tr', { hasText: counter.name })
        .getByRole('button', { name: 'Remove' })
        .click();
      const confirm = byTest('remove-desk-dialog');
      await confirm.getByRole('button', { name: 'Remove desk' }).click();
      await confirm.waitFor({ state: 'detached' });

      // The removed desk learns of it from its next read and may only leave.
      const notice = counter.byTest('startup-error');
      await notice.waitFor({ timeout: ARRIVAL_MS });
      const text = await notice.innerText();
      expect(
        text.includes('This desk was removed from the workspace at the host.'),
        `the removed desk says why: ${text}`,
      );
      await counter.shot('desk-removed-light');
      await notice.getByRole('button', { name: 'Leave this workspace' }).click();
      await counter
        .byTest('leave-workspace-dialog')
        .getByRole('button', { name: 'Leave this workspace' })
        .click();
      await counter.byTest('setup-local').waitFor();
      await counter.shot('desk-left-light');
    });

    await suite.flow('the desks raised no script errors', async () => {
      expect(scriptErrors.length === 0, scriptErrors.join('\n'));
    });
  } finally {
    for (const browser of started.browsers) await browser.close();
    for (const client of started.clients) await client.close();
    for (const server of started.servers) await server.stop();
    await started.host?.stop();
    rmSync(root, { recursive: true, force: true });
    process.off('exit', killAll);
  }
}
