// Whether this installation is a desk of another computer's workspace, as the last `startup`
// answer said. Read where the difference shows: the frame's footer, backups, the Desks tab.

import type { DeskOfHost } from '../gateway/sharingActions';

let desk: DeskOfHost | null = null;

export function rememberDesk(answer: DeskOfHost | null | undefined): void {
  desk = answer ?? null;
}

/** This desk and its host; null when the workspace is kept on this computer. */
export const deskOfHost = (): DeskOfHost | null => desk;
