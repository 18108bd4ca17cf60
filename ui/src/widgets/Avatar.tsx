import { useState } from 'react';

// Only Google's profile-picture host is allowed by the content security policy; anything else
// would show a broken image, so it falls back to the initial.
const PICTURE_HOST = 'lh3.googleusercontent.com';

export function isAllowedPicture(picture: string | null | undefined): picture is string {
  if (!picture) return false;
  try {
    const url = new URL(picture);
    return url.protocol === 'https:' && url.hostname === PICTURE_HOST;
  } catch {
    return false;
  }
}

/** The first letter of the name, else of the e-mail, else "?", upper-cased. */
export function initialOf(name?: string | null, email?: string | null): string {
  const source = (name ?? '').trim() || (email ?? '').trim();
  return source ? [...source][0].toLocaleUpperCase() : '?';
}

interface AvatarProps {
  name?: string | null;
  email?: string | null;
  picture?: string | null;
  size?: number;
}

export function Avatar({ name, email, picture, size = 32 }: AvatarProps) {
  const [failed, setFailed] = useState(false);
  const style = { width: size, height: size, fontSize: Math.round(size * 0.42) };
  if (isAllowedPicture(picture) && !failed) {
    return (
      <img
        className="avatar"
        style={style}
        src={picture}
        alt=""
        referrerPolicy="no-referrer"
        onError={() => setFailed(true)}
      />
    );
  }
  return (
    <span className="avatar avatar-initial" style={style} aria-hidden>
      {initialOf(name, email)}
    </span>
  );
}
