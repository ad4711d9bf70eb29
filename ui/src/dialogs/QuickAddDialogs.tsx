/**
 * Host of the quick-entry dialogs: each opens while the application store's `quickAdd` holds
 * its kind. No entry dialog exists yet, so the host draws nothing.
 */
export function QuickAddDialogs() {
  return null;
}
