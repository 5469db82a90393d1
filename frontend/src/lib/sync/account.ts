// Which account this device's library belongs with. Another account signing in never receives the
// library unasked: the page pulls first and asks before its first push. A "no" holds the records the
// question named back from that account for good, while what it pulls and what is made afterwards
// syncs as usual. Kept in local storage at sign-out too.
import { fill, translate } from "../i18n";
import { readStored, writeStored } from "../storage";
import { getLastSyncAt } from "./device";

export const LIBRARY_ACCOUNT_KEY = "sync_library_account";

export interface HeldBack {
  prompts: string[];
  snippets: string[];
}

interface LibraryAccount {
  /** The account this device's library last synced with. */
  last: string | null;
  /** Per account, the ids it was refused. */
  heldBack: Record<string, HeldBack>;
}

const ids = (value: unknown): string[] => (Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : []);

function read(): LibraryAccount {
  const account: LibraryAccount = { last: null, heldBack: {} };
  const text = readStored(LIBRARY_ACCOUNT_KEY);
  if (!text) return account;
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== "object" || parsed === null) return account;
    const record = parsed as Record<string, unknown>;
    if (typeof record.last === "string") account.last = record.last;
    if (typeof record.heldBack === "object" && record.heldBack !== null)
      for (const [user, held] of Object.entries(record.heldBack as Record<string, Record<string, unknown> | null>))
        account.heldBack[user] = { prompts: ids(held?.prompts), snippets: ids(held?.snippets) };
  } catch {
    // Unreadable: as if never synced, so the next account is asked when this device synced before.
  }
  return account;
}

/**
 * Whether the account must be asked before its first push: another account synced this library last,
 * or one did before that was remembered (this device synced, with nobody recorded).
 */
export function mustAskAccount(userId: string): boolean {
  const { last } = read();
  return last === null ? getLastSyncAt() !== null : last !== userId;
}

export function rememberLibraryAccount(userId: string): void {
  const account = read();
  if (account.last === userId) return;
  writeStored(LIBRARY_ACCOUNT_KEY, JSON.stringify({ ...account, last: userId }));
}

/** The ids never pushed to this account. */
export function heldBackFrom(userId: string): { prompts: Set<string>; snippets: Set<string> } {
  const held = read().heldBack[userId];
  return { prompts: new Set(held?.prompts), snippets: new Set(held?.snippets) };
}

/** The answer "no": these records stay off the account; the library now syncs with it. */
export function holdBack(userId: string, records: HeldBack): void {
  const account = read();
  const held = account.heldBack[userId] ?? { prompts: [], snippets: [] };
  account.heldBack[userId] = {
    prompts: [...new Set([...held.prompts, ...records.prompts])],
    snippets: [...new Set([...held.snippets, ...records.snippets])],
  };
  writeStored(LIBRARY_ACCOUNT_KEY, JSON.stringify({ ...account, last: userId }));
}

const counted = (key: string, count: number) => fill(translate(`${key}.${count === 1 ? "one" : "other"}`), { count });

/** "Add the N prompts on this device to <masked e-mail>'s library?" (and the snippets, when there are any). */
export function accountQuestionText(prompts: number, snippets: number, maskedEmail: string): string {
  const items = [
    ...(prompts > 0 || snippets === 0 ? [counted("sync.account.prompts", prompts)] : []),
    ...(snippets > 0 ? [counted("sync.account.snippets", snippets)] : []),
  ];
  const itemsText = items.length === 2 ? fill(translate("sync.account.and"), { first: items[0], second: items[1] }) : items[0];
  return fill(translate("sync.account.question"), { items: itemsText, email: maskedEmail });
}
