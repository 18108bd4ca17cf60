// Pairing a new desk with the computer that shares the workspace: the one-time code, the host's
// key fingerprint and its address, as people read and type them.

const CODE_DIGITS = 8;

/** The code as shown, in two groups of four: "1234 5678". Anything else is shown as it came. */
export function formatPairingCode(code: string): string {
  return /^\d{8}$/.test(code) ? `${code.slice(0, 4)} ${code.slice(4)}` : code;
}

/** The eight digits of a typed code, spaces and dashes allowed between them; null otherwise. */
export function readPairingCode(text: string): string | null {
  const digits = text.replace(/[\s-]/g, '');
  return digits.length === CODE_DIGITS && /^\d+$/.test(digits) ? digits : null;
}

const PAIRS_PER_GROUP = 4;

/** A fingerprint "AB:CD:…" in groups of four pairs, so two people can compare it group by group. */
export function fingerprintGroups(fingerprint: string): string[] {
  const pairs = fingerprint.trim().toUpperCase().split(':').filter(Boolean);
  const groups: string[] = [];
  for (let start = 0; start < pairs.length; start += PAIRS_PER_GROUP) {
    groups.push(pairs.slice(start, start + PAIRS_PER_GROUP).join(':'));
  }
  return groups;
}

/**
 * A typed host address as "host:port", or null when it is not one: a name or IPv4 address, or an
 * IPv6 address in brackets, then a port from 1 to 65535.
 */
export function readHostAddress(text: string): string | null {
  const address = text.trim();
  const match = /^(\[[0-9A-Fa-f:.]+\]|[^\s:[\]/]+):(\d{1,5})$/.exec(address);
  if (!match) return null;
  const port = Number(match[2]);
  return port >= 1 && port <= 65535 ? address : null;
}

/** How long a code is still good for, "9:41"; null once it has expired. */
export function validForText(expiresAt: number, nowSeconds: number): string | null {
  const left = Math.floor(expiresAt - nowSeconds);
  if (left <= 0) return null;
  return `${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}`;
}
