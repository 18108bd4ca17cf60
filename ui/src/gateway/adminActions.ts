// Actions of the overview, reports, settings and backup screens.

export type AdminActions = Record<never, never>;
