import { describe, expect, it } from 'vitest';
import { TOUR_GAP, TOUR_MARGIN, overlaps, placeTourCard, type Rect } from './tourPlacement';

const card = { width: 330, height: 190 };
const view = { width: 1280, height: 800 };
const entry = (top: number): Rect => ({ top, left: 8, width: 232, height: 40 });

describe('placeTourCard', () => {
  it.each([
    // A sidebar entry near the top, in the middle and at the very bottom of the window.
    ['top', entry(60)],
    ['middle', entry(380)],
    ['bottom', entry(740)],
  ])('puts the card right of a sidebar entry at the %s, inside the window', (_, target) => {
    const place = placeTourCard(target, card, view);
    expect(place.side).toBe('right');
    expect(place.left).toBe(target.left + target.width + TOUR_GAP);
    expect(place.top).toBeGreaterThanOrEqual(TOUR_MARGIN);
    expect(place.top + card.height).toBeLessThanOrEqual(view.height - TOUR_MARGIN);
    expect(overlaps({ ...place, ...card }, target)).toBe(false);
  });

  it.each([
    // Against the right edge: the card flips to the left.
    ['left', { top: 300, left: 1100, width: 160, height: 40 }, false],
    // Right-to-left text tries the left first.
    ['left', { top: 300, left: 600, width: 160, height: 40 }, true],
    // A wide element with no room on either side: below it.
    ['below', { top: 40, left: 20, width: 1240, height: 80 }, false],
    // The same wide element at the bottom: above it.
    ['above', { top: 640, left: 20, width: 1240, height: 80 }, false],
  ] as const)('chooses %s for %j (rtl %s)', (side, target, rtl) => {
    const place = placeTourCard(target, card, view, rtl);
    expect(place.side).toBe(side);
    expect(overlaps({ ...place, ...card }, target)).toBe(false);
    expect(place.left).toBeGreaterThanOrEqual(TOUR_MARGIN);
    expect(place.left + card.width).toBeLessThanOrEqual(view.width - TOUR_MARGIN);
  });

  it('takes the corner farthest from an element that leaves no room around it', () => {
    const small = { width: 500, height: 400 };
    const target = { top: 40, left: 20, width: 300, height: 250 };
    const place = placeTourCard(target, card, small);
    expect(place).toEqual({
      side: 'corner',
      top: small.height - card.height - TOUR_MARGIN,
      left: small.width - card.width - TOUR_MARGIN,
    });
  });
});

describe('overlaps', () => {
  it.each([
    [{ top: 0, left: 0, width: 10, height: 10 }, { top: 5, left: 5, width: 10, height: 10 }, true],
    [
      { top: 0, left: 0, width: 10, height: 10 },
      { top: 0, left: 10, width: 10, height: 10 },
      false,
    ],
    [
      { top: 0, left: 0, width: 10, height: 10 },
      { top: 10, left: 0, width: 10, height: 10 },
      false,
    ],
    [
      { top: 0, left: 0, width: 100, height: 100 },
      { top: 40, left: 40, width: 5, height: 5 },
      true,
    ],
  ])('%j and %j: %s', (a, b, expected) => {
    expect(overlaps(a, b)).toBe(expected);
  });
});
