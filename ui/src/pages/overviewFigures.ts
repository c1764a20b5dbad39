import { isObject, pickList, pickNumber, pickPresentNumber } from '../answers';
import { formatCount, formatUsd, NO_DATA, showOrNoData } from '../format';
import type { Overview } from '../types';

export interface OverviewFigures {
  balance: string;
  keys: string;
  todayCost: string;
  requests: string;
}

/** The four account figures as shown, with their fallbacks. */
export function overviewFigures(overview: Overview | null): OverviewFigures {
  const member = (name: string): unknown => (isObject(overview) ? overview[name] : undefined);
  const profile = member('profile');
  const usage = member('usage');
  return {
    balance: showOrNoData(
      pickPresentNumber(profile, ['balance', 'quota', 'remaining_balance']),
      formatUsd,
    ),
    keys: overview ? String(keyCount(member('keys'))) : NO_DATA,
    todayCost: showOrNoData(
      pickPresentNumber(usage, ['today_cost', 'cost_today', 'total_cost']),
      formatUsd,
    ),
    requests: showOrNoData(
      pickPresentNumber(usage, ['request_count', 'total_requests', 'requests']),
      formatCount,
    ),
  };
}

function keyCount(keys: unknown): number {
  const total = pickNumber(keys, ['total', 'total_count', 'count']);
  return total === 0 ? pickList(keys).length : total;
}
