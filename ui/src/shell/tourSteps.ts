import type { SectionKey } from '../frame/sections';
import { canWorkBookings, canWorkInventory } from '../lib/roles';

export interface TourStep {
  section: SectionKey;
  title: string;
  text: string;
}

/** The guided tour for a role: the day's path through the sections that role works in. */
export function tourSteps(role: string): TourStep[] {
  const steps: TourStep[] = [
    {
      section: 'Dashboard',
      title: 'Start your rental day',
      text: 'See today’s revenue, rentals due back and reservations waiting at a glance.',
    },
    canWorkInventory(role)
      ? {
          section: 'Inventory',
          title: 'Add a rental product',
          text: 'Register what you rent out, counted by quantity or tracked asset by asset.',
        }
      : {
          section: 'Inventory',
          title: 'Check available stock',
          text: 'See what is on the shelf, out on rent or in maintenance.',
        },
  ];
  if (canWorkBookings(role)) {
    steps.push(
      {
        section: 'Customers',
        title: 'Create the customer record',
        text: 'Keep contact details and identification for everyone you rent to.',
      },
      {
        section: 'Reservations',
        title: 'Reserve the items',
        text: 'Book products for a period; availability and pricing are checked when you save.',
      },
      {
        section: 'Reservations',
        title: 'Hand over the rental',
        text: 'Confirm the reservation, take the deposit and check the items out.',
      },
      {
        section: 'Returns',
        title: 'Check the items back in',
        text: 'Record returned items, their condition and any late or damage charges.',
      },
    );
  }
  steps.push({
    section: 'Invoices',
    title: 'Find a rental document',
    text: 'Print or save invoices, quotations and receipts as PDF.',
  });
  return steps;
}

export const guideSeenKey = (userId: string) => `rental-guide-seen:${userId}`;
