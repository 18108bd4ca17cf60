// Several desks sharing one workspace: the actions of the computer that shares it, the commands
// a new desk joins with, and the change feed every signed-in client reads.

type Empty = Record<string, never>;

/** What `startup` tells an installation that is a desk of another computer's workspace. */
export interface DeskOfHost {
  /** The host's address, "192.168.1.20:47800". */
  host: string;
  /** This desk's id at the host: its own row in the desks list. */
  id: string;
  /** This desk's name as the host knows it. */
  name: string;
}

/** A desk paired with the workspace; times in Unix seconds. */
export type PairedDesk = {
  id: string;
  name: string;
  paired_at: number;
  /** Null until the desk's first request. */
  last_seen: number | null;
  /** Null while the desk may still reach the workspace. */
  revoked_at: number | null;
};

/** Whether this workspace is shared on the network, where, and with which desks. */
export interface SharingStatus {
  sharing: boolean;
  /** "host:port"; null while not shared. */
  address: string | null;
  /** The host's key fingerprint, "AB:CD:…"; null while not shared. */
  fingerprint: string | null;
  desks: PairedDesk[];
}

/** A one-time pairing code and what the new desk compares before using it. */
export interface DeskInvitation {
  /** Eight digits. */
  code: string;
  /** Unix seconds, by the host's clock. */
  expires_at: number;
  address: string;
  fingerprint: string;
}

export type SharingActions = {
  'sharing.status': { payload: Empty; result: SharingStatus };
  'sharing.add_desk': { payload: Empty; result: DeskInvitation };
  'sharing.revoke': { payload: { id: string }; result: { ok: boolean } };
};

/** A workspace host announced on the network. */
export interface FoundHost {
  name: string;
  address: string;
}

/** A host that answered at an address, with the fingerprint of its key. */
export interface ProbedHost {
  address: string;
  fingerprint: string;
}

export type DeskJoin = {
  address: string;
  /** The fingerprint the person compared: the desk pins this key. */
  fingerprint: string;
  /** The host's pairing code, eight digits. */
  code: string;
  /** The name this desk goes by at the host. */
  name: string;
};

/** Bridge commands of a new installation joining a shared workspace; they need no session. */
export type DeskCommands = {
  desk_discover: { args: Empty; result: FoundHost[] };
  desk_probe: { args: { address: string }; result: ProbedHost };
  desk_join: { args: DeskJoin; result: { joined: boolean } };
  /** Once the host removed this desk or is gone: this computer is a new installation again. */
  desk_leave: { args: Empty; result: { left: boolean } };
};

/** One committed write as the change feed reports it: its action and the records it touched. */
export interface FeedChange {
  sequence: number;
  action: string;
  ids: string[];
  /** Made by this same session: the client has already shown it. */
  mine: boolean;
}

/** The answer of the `changes` command; it never waits for a change. */
export interface ChangesAnswer {
  /** Changes when the host restarts: numbers of another epoch mean nothing here. */
  epoch: string;
  /** The latest committed write the answer knows of: the next call's `after`. */
  sequence: number;
  /** Changes were missed (too old, or another epoch): read everything again. */
  reset: boolean;
  /** False only at a desk whose host cannot be reached right now. */
  connected: boolean;
  changes: FeedChange[];
}
