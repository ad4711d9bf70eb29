// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppSettings } from '../app/appStore';

vi.mock('../bridge', () => ({ isBrowser: vi.fn(() => true), call: vi.fn(), on: vi.fn(() => () => undefined) }));

const settings = (setupComplete: boolean) => ({ setupComplete }) as AppSettings;

/** A fresh page: the guard and the stores it reads, with the listeners the guard added. */
async function freshPage(browser = true) {
  vi.resetModules();
  const bridge = await import('../bridge');
  vi.mocked(bridge.isBrowser).mockReturnValue(browser);
  const listeners: EventListenerOrEventListenerObject[] = [];
  const add = window.addEventListener.bind(window);
  vi.spyOn(window, 'addEventListener').mockImplementation((type, listener, options) => {
    if (type === 'beforeunload') listeners.push(listener);
    add(type, listener, options);
  });
  const { guardPageLeave, sessionHoldsData } = await import('./leaveGuard');
  const { useAppStore } = await import('../app/appStore');
  const { useBootState } = await import('../app/bootState');
  const { useDataStore } = await import('../app/dataStore');
  guardPageLeave();
  /** Whether leaving the page now would ask. */
  const asks = () => {
    const event = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  };
  return { listeners, sessionHoldsData, asks, useAppStore, useBootState, useDataStore };
}

let cleanups: (() => void)[] = [];
beforeEach(() => {
  cleanups = [];
});
afterEach(() => {
  for (const cleanup of cleanups) cleanup();
  vi.restoreAllMocks();
});

describe('leaving a browser-mode page', () => {
  it.each([
    { case: 'still loading, nothing set up', booted: false, setup: false, versionAfterBoot: 0, asks: false },
    { case: 'loaded, setup not done, no change since', booted: true, setup: false, versionAfterBoot: 0, asks: false },
    { case: 'setup done', booted: true, setup: true, versionAfterBoot: 0, asks: true },
    { case: 'data came in after the first load', booted: true, setup: false, versionAfterBoot: 2, asks: true },
  ])('$case: asks first = $asks', async ({ booted, setup, versionAfterBoot, asks: expected }) => {
    const page = await freshPage();
    cleanups.push(() => page.listeners.forEach((listener) => window.removeEventListener('beforeunload', listener)));
    page.useDataStore.setState({ version: 3, loaded: true });
    if (booted) page.useBootState.getState().setBooted();
    page.useAppStore.getState().setSettings(settings(setup));
    page.useDataStore.setState({ version: 3 + versionAfterBoot });

    expect(page.sessionHoldsData()).toBe(expected);
    expect(page.asks()).toBe(expected);
  });

  it('asks once data arrives on a page that was empty when it was guarded', async () => {
    const page = await freshPage();
    cleanups.push(() => page.listeners.forEach((listener) => window.removeEventListener('beforeunload', listener)));
    page.useDataStore.setState({ version: 1, loaded: true });
    page.useBootState.getState().setBooted();
    expect(page.asks()).toBe(false);
    page.useDataStore.setState({ version: 2 });
    expect(page.asks()).toBe(true);
  });
});

describe('leaving the desktop page', () => {
  it('never asks: the desktop keeps its data on disk', async () => {
    const page = await freshPage(false);
    page.useBootState.getState().setBooted();
    page.useAppStore.getState().setSettings(settings(true));
    expect(page.listeners).toHaveLength(0);
    expect(page.asks()).toBe(false);
  });
});
