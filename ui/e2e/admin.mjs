// Overview, reports, settings and backup screens.

export async function adminFlows() {}
