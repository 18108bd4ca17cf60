// Texts of e-mail messages with {placeholders}, which the backend fills from a booking.

/**
 * The words in braces that are not placeholders, each once, in order: the backend leaves them as
 * typed, so "{custmer}" reaches the customer as it stands.
 */
export function unknownPlaceholders(text: string, known: readonly string[]): string[] {
  const found = text.match(/\{[^{}\s]*\}/g) ?? [];
  return [...new Set(found.filter((token) => !known.includes(token)))];
}
