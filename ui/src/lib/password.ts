// Password strength for display only; the backend's rule is the length of 12 to 256 bytes.

export type StrengthLabel = 'Weak' | 'Good' | 'Strong';

export function passwordScore(password: string): number {
  let score = 0;
  const length = [...password].length;
  if (length >= 8) score += 1;
  if (length >= 12) score += 1;
  if (/\p{Lu}/u.test(password) && /\p{Ll}/u.test(password)) score += 1;
  if (/\p{Nd}/u.test(password)) score += 1;
  if (/[^\p{L}\p{Nd}]/u.test(password)) score += 1;
  return score;
}

export function strengthLabel(score: number): StrengthLabel {
  if (score <= 2) return 'Weak';
  if (score <= 4) return 'Good';
  return 'Strong';
}
