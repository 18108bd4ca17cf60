// End-to-end flows against a real `korvel-rental serve` in headless Chromium. Prints one line per
// flow and ends with "Playwright: N passed, N failed". Screenshots go to build/screenshots.
import { resolve } from 'node:path';
import { adminFlows } from './admin.mjs';
import { catalogFlows } from './catalog.mjs';
import { daySheetFlows } from './daysheet.mjs';
import { deskFlows } from './desks.mjs';
import { frameFlows } from './frame.mjs';
import { Suite, clientUrl, expect, launchContext, screenshotDir, startServer } from './harness.mjs';
import { outboxFlows } from './outbox.mjs';
import { plannerFlows } from './planner.mjs';
import { rentalFlows } from './rentals.mjs';
import { reservationFlows } from './reservation.mjs';
import { createSession } from './session.mjs';
import { settleFlows } from './settle.mjs';
import { wordsFlows } from './words.mjs';

const binary = resolve(process.env.KORVEL_RENTAL_BINARY ?? '../build/bin/korvel-rental');
const shots = screenshotDir();

const suite = new Suite();
const server = await startServer(binary);
// The server must not outlive this script, whatever happens to it.
process.on('exit', () => server.kill());
const client = await clientUrl(server);
const { context, close } = await launchContext({ viewport: { width: 1280, height: 800 } });
context.setDefaultTimeout(15000);
const page = context.pages()[0] ?? (await context.newPage());
const consoleErrors = [];
page.on('console', (message) => {
  if (message.type() === 'error') consoleErrors.push(message.text());
});
page.on('pageerror', (error) => consoleErrors.push(String(error)));

const session = createSession({ suite, page, server, client, shotsDir: shots, binary });
// The files of flows in the order they run; each builds on the workspace the ones before left,
// except desks, which starts a host and desks of its own.
const files = {
  rentals: rentalFlows,
  catalog: catalogFlows,
  admin: adminFlows,
  planner: plannerFlows,
  settle: settleFlows,
  reservation: reservationFlows,
  words: wordsFlows,
  daysheet: daySheetFlows,
  outbox: outboxFlows,
  desks: deskFlows,
};
// `node e2e/run.mjs outbox daysheet` runs only those files, after the frame's, which sets up the
// workspace every other file needs.
const chosen = process.argv.slice(2);
const unknown = chosen.filter((name) => !(name in files));
if (unknown.length > 0) throw new Error(`no such flow file: ${unknown.join(', ')}`);
await frameFlows(session);
for (const [name, flows] of Object.entries(files)) {
  if (chosen.length === 0 || chosen.includes(name)) await flows(session);
}

await suite.flow('the page raised no script errors', async () => {
  expect(consoleErrors.length === 0, consoleErrors.join('\n'));
});

await close();
await client.close();
await server.stop();
console.log(`Playwright: ${suite.passed} passed, ${suite.failed} failed`);
process.exit(suite.failed === 0 ? 0 : 1);
