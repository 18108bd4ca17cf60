// Actions of the inventory, contacts, maintenance, payments, staff and audit screens.

export type CatalogActions = Record<never, never>;
