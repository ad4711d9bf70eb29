import type { BadgeVariant } from '../kit';

const STATUS_BADGES: Record<string, BadgeVariant> = { paid: 'success', refunded: 'warning', cancelled: 'neutral' };

/** The badge look of an order status: any status not named here (so "pending") takes the default. */
export function orderStatusBadge(status: string): BadgeVariant {
  return STATUS_BADGES[status] ?? 'default';
}
