// Inventory, contacts, maintenance, payments, staff and audit screens.

export async function catalogFlows() {}
