import { fingerprintGroups } from '../lib/pairing';
import '../styles/sharing.css';

/** A host key's fingerprint in monospace groups of four pairs, for comparing group by group. */
export function Fingerprint({ value }: { value: string }) {
  return (
    <p className="fingerprint" data-testid="fingerprint">
      {fingerprintGroups(value).map((group, index) => (
        <span key={index}>{group}</span>
      ))}
    </p>
  );
}
