// Where the guided tour's card goes: beside the highlighted element, never over it. The card
// tries the reading side first, then the other side, then below and above; when the window is
// too small for all four it takes the corner farthest from the highlight.

export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export type Side = 'right' | 'left' | 'below' | 'above' | 'corner';

export interface Placement {
  top: number;
  left: number;
  side: Side;
}

/** Space kept between the card and the highlight. */
export const TOUR_GAP = 16;
/** Space kept between the card and the window's edges. */
export const TOUR_MARGIN = 12;

const clamp = (value: number, low: number, high: number) =>
  Math.max(low, Math.min(value, Math.max(low, high)));

export function overlaps(a: Rect, b: Rect): boolean {
  return (
    a.left < b.left + b.width &&
    b.left < a.left + a.width &&
    a.top < b.top + b.height &&
    b.top < a.top + a.height
  );
}

/** The card's place for `target` in a window of `view`; `rtl` tries the left side first. */
export function placeTourCard(target: Rect, card: Size, view: Size, rtl = false): Placement {
  const maxTop = view.height - card.height - TOUR_MARGIN;
  const maxLeft = view.width - card.width - TOUR_MARGIN;
  const besideTop = clamp(target.top + target.height / 2 - card.height / 2, TOUR_MARGIN, maxTop);
  const stackedLeft = clamp(target.left + target.width / 2 - card.width / 2, TOUR_MARGIN, maxLeft);
  const candidates: Record<Exclude<Side, 'corner'>, Placement> = {
    right: { side: 'right', top: besideTop, left: target.left + target.width + TOUR_GAP },
    left: { side: 'left', top: besideTop, left: target.left - TOUR_GAP - card.width },
    below: { side: 'below', top: target.top + target.height + TOUR_GAP, left: stackedLeft },
    above: { side: 'above', top: target.top - TOUR_GAP - card.height, left: stackedLeft },
  };
  const order: Array<Exclude<Side, 'corner'>> = rtl
    ? ['left', 'right', 'below', 'above']
    : ['right', 'left', 'below', 'above'];
  const fits = (place: Placement) =>
    place.top >= TOUR_MARGIN &&
    place.left >= TOUR_MARGIN &&
    place.top <= maxTop &&
    place.left <= maxLeft &&
    !overlaps({ ...place, ...card }, target);
  for (const side of order) {
    if (fits(candidates[side])) return candidates[side];
  }
  // Too little room on every side: the corner whose card lies farthest from the highlight.
  const corners: Placement[] = [
    { side: 'corner', top: TOUR_MARGIN, left: TOUR_MARGIN },
    { side: 'corner', top: TOUR_MARGIN, left: Math.max(TOUR_MARGIN, maxLeft) },
    { side: 'corner', top: Math.max(TOUR_MARGIN, maxTop), left: TOUR_MARGIN },
    { side: 'corner', top: Math.max(TOUR_MARGIN, maxTop), left: Math.max(TOUR_MARGIN, maxLeft) },
  ];
  const centre = (r: Rect) => [r.left + r.width / 2, r.top + r.height / 2];
  const [tx, ty] = centre(target);
  const distance = (place: Placement) => {
    const [cx, cy] = centre({ ...place, ...card });
    return (cx - tx) ** 2 + (cy - ty) ** 2;
  };
  return corners.reduce((best, corner) => (distance(corner) > distance(best) ? corner : best));
}
