// What every flow file uses to drive the client: finding elements by test id, screenshots,
// the theme switch, opening the client and signing in.
import { join } from 'node:path';
import { expect } from './harness.mjs';

export const ADMIN_PASSWORD = 'Harbour-Lights-42';

export function createSession({ suite, page, server, client, shotsDir, binary }) {
  const byTest = (id) => page.locator(`[data-testid="${id}"]`);
  const shot = (name) => page.screenshot({ path: join(shotsDir, `${name}.png`) });

  /** Switches the appearance with the screen's own Light/Dark switch. */
  async function setTheme(theme) {
    await byTest(`theme-${theme}`).first().click();
    const dark = await page.evaluate(() => document.documentElement.classList.contains('dark'));
    expect(dark === (theme === 'dark'), `the root carries the ${theme} appearance`);
  }

  /** Loads the client and waits out the start-up card (Escape dismisses it early). */
  async function openClient(url = client.url) {
    await page.goto(url);
    await byTest('startup-card').waitFor();
    await page.keyboard.press('Escape');
    await byTest('startup-card').waitFor({ state: 'detached' });
  }

  async function skipTourIfShown() {
    const tour = byTest('guided-tour');
    try {
      await tour.waitFor({ timeout: 1500 });
    } catch {
      return;
    }
    await tour.getByRole('button', { name: 'Skip guide' }).click();
    await tour.waitFor({ state: 'detached' });
  }

  async function signIn(username, password) {
    await byTest('signin-screen').waitFor();
    await byTest('signin-username').fill(username);
    await byTest('signin-password').fill(password);
    await byTest('signin-submit').click();
  }

  async function navSections() {
    return page
      .locator('[data-testid="section-nav"] [data-section]')
      .evaluateAll((items) => items.map((item) => item.getAttribute('data-section')));
  }

  /** Both appearances of what is on screen; the theme switch sits behind an open dialog. */
  async function shots(name) {
    await shot(`${name}-light`);
    await page.evaluate(() => document.documentElement.classList.add('dark'));
    await page.waitForTimeout(300); // colours fade over a moment
    await shot(`${name}-dark`);
    await page.evaluate(() => document.documentElement.classList.remove('dark'));
  }

  /**
   * The suite for a file of flows that build on each other: after a flow failed, the next one
   * first closes whatever dialogs it left open.
   */
  function chainedSuite() {
    let failures = suite.failed;
    return {
      flow: (name, body) =>
        suite.flow(name, async () => {
          if (suite.failed > failures) {
            failures = suite.failed;
            for (let i = 0; i < 4 && (await page.locator('[role="dialog"]').count()) > 0; i += 1) {
              await page.keyboard.press('Escape');
            }
          }
          await body();
        }),
    };
  }

  return {
    suite,
    shots,
    chainedSuite,
    page,
    server,
    client,
    shotsDir,
    binary,
    byTest,
    shot,
    setTheme,
    openClient,
    skipTourIfShown,
    signIn,
    navSections,
  };
}
