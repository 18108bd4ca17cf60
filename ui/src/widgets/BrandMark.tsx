/** The Korvel Rental mark: a key-shaped K on the brand colour. */
export function BrandMark({ size = 32 }: { size?: number }) {
  return (
    <svg className="brand-mark" width={size} height={size} viewBox="0 0 32 32" aria-hidden>
      <rect width="32" height="32" rx="8" fill="var(--brand)" />
      <path
        d="M10 8v16M10 17l8-9M13.5 14.2 21 24"
        stroke="#fff"
        strokeWidth="3"
        strokeLinecap="round"
        strokeLinejoin="round"
        fill="none"
      />
      <circle cx="23" cy="10" r="2.2" fill="var(--brand-accent)" />
    </svg>
  );
}
