import { useCallback } from 'react';
import { gateway } from '../../gateway/gateway';
import { businessClock } from '../../lib/datetime';
import { useLoad } from '../../lib/useLoad';
import { buildPlanner, planDays, type PlannerModel } from './plannerModel';

/** Products on one planner page. */
export const PLANNER_PAGE_SIZE = 50;

export interface PlannerRequest {
  /** The window's first business date and its number of days. */
  first: string;
  count: number;
  search: string;
  /** From 1. */
  page: number;
}

/**
 * One page of the planner over its window, read again whenever the request or `refresh`
 * changes. The grid is built as the answer arrives, once, not on every render; an answer to a
 * request the screen has moved on from is dropped.
 */
export function usePlanner({ first, count, search, page }: PlannerRequest, refresh: unknown) {
  const load = useCallback(async (): Promise<PlannerModel> => {
    const days = planDays(first, count, businessClock().timezone);
    const answer = await gateway.execute('planner', {
      start_at: days[0].start,
      end_at: days[days.length - 1].end,
      limit: PLANNER_PAGE_SIZE,
      offset: (page - 1) * PLANNER_PAGE_SIZE,
      search,
    });
    return buildPlanner(answer, days, Date.now() / 1000);
  }, [first, count, search, page]);
  return useLoad(load, refresh);
}
