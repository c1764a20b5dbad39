// The signed-in account as the frame shows it: its name and the line under
// it, the four figures of the overview and the key groups, all read
// leniently from the gateway's user and overview records.

import { isObject, pickList, pickNumber, pickPresentNumber } from './answers';
import { t } from '../i18n';
import { formatCount, formatUsd, noData, showOrNoData } from './formats';
import { resolveGroups, type Group } from './keys';
import type { AccountGlance } from '../api';
import type { Overview, User } from '../types';

/** The name shown for the account: username, else the email's local part, else a default. */
export function accountName(user: User | null): string {
  const username = user?.username;
  if (typeof username === 'string' && username !== '') return username;
  const email = user?.email;
  if (typeof email === 'string') {
    const local = email.split('@')[0] ?? '';
    if (local !== '') return local;
  }
  return t().account.defaultName;
}

/** The line under the account name: the email, else a reassurance. */
export function accountDetail(user: User | null): string {
  const email = user?.email;
  return typeof email === 'string' && email !== '' ? email : t().account.signedIn;
}

export interface OverviewFigures {
  balance: string;
  keys: string;
  todayCost: string;
  requests: string;
}

/**
 * The four account figures as shown, with their fallbacks. A reading of the
 * native side newer than the overview (`glance`) gives the balance, today's
 * cost and the requests where it has them.
 */
export function overviewFigures(
  overview: Overview | null,
  glance: AccountGlance | null = null,
): OverviewFigures {
  const member = (name: string): unknown => (isObject(overview) ? overview[name] : undefined);
  const profile = member('profile');
  const usage = member('usage');
  return {
    balance: showOrNoData(
      glance?.balance ?? pickPresentNumber(profile, ['balance', 'quota', 'remaining_balance']),
      formatUsd,
    ),
    keys: overview ? String(keyCount(member('keys'))) : noData(),
    todayCost: showOrNoData(
      glance?.todaySpend ?? pickPresentNumber(usage, ['today_cost', 'cost_today', 'total_cost']),
      formatUsd,
    ),
    requests: showOrNoData(
      glance?.requests ?? pickPresentNumber(usage, ['request_count', 'total_requests', 'requests']),
      formatCount,
    ),
  };
}

function keyCount(keys: unknown): number {
  const total = pickNumber(keys, ['total', 'total_count', 'count']);
  return total === 0 ? pickList(keys).length : total;
}

/** The account's key groups: the overview's `groups`, or its `rates` when that is missing. */
export function accountGroups(overview: Overview | null): Group[] {
  if (!overview) return [];
  const groups = overview.groups;
  return resolveGroups(groups === undefined || groups === null ? overview.rates : groups);
}
