/** A screen raises this window event to lock the client (a restore signs everyone out). */
export const LOCK_REQUEST_EVENT = 'korvel-lock-request';
