// End-to-end flows against a real `korvel-rental serve` in headless Chromium. Prints one line per
// flow and ends with "Playwright: N passed, N failed". Screenshots go to build/screenshots.
import { resolve } from 'node:path';
import { adminFlows } from './admin.mjs';
import { catalogFlows } from './catalog.mjs';
import { daySheetFlows } from './daysheet.mjs';
import { frameFlows } from './frame.mjs';
import { Suite, clientUrl, expect, launchContext, screenshotDir, startServer } from './harness.mjs';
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

const session = createSession({ suite, page, server, client, shotsDir: shots });
await frameFlows(session);
await rentalFlows(session);
await catalogFlows(session);
await adminFlows(session);
await plannerFlows(session);
await settleFlows(session);
await reservationFlows(session);
await wordsFlows(session);
await daySheetFlows(session);

await suite.flow('the page raised no script errors', async () => {
  expect(consoleErrors.length === 0, consoleErrors.join('\n'));
});

await close();
await client.close();
await server.stop();
console.log(`Playwright: ${suite.passed} passed, ${suite.failed} failed`);
process.exit(suite.failed === 0 ? 0 : 1);
