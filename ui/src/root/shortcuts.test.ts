// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAppStore } from '../app/appStore';
import { installShortcuts, quickAddForShortcut } from './shortcuts';

describe('quickAddForShortcut', () => {
  it.each([
    [{ key: 'n', ctrlKey: true, metaKey: false, shiftKey: false }, 'sale'],
    [{ key: 'n', ctrlKey: false, metaKey: true, shiftKey: false }, 'sale'],
    [{ key: 'N', ctrlKey: true, metaKey: false, shiftKey: true }, 'expense'],
    [{ key: 'N', ctrlKey: false, metaKey: true, shiftKey: true }, 'expense'],
    // Caps Lock: the key value is "N" although Shift is up.
    [{ key: 'N', ctrlKey: true, metaKey: false, shiftKey: false }, null],
    [{ key: 'n', ctrlKey: true, metaKey: false, shiftKey: true }, null],
    [{ key: 'n', ctrlKey: false, metaKey: false, shiftKey: false }, null],
    [{ key: 'm', ctrlKey: true, metaKey: false, shiftKey: false }, null],
  ])('%o -> %s', (keys, expected) => {
    expect(quickAddForShortcut(keys)).toBe(expected);
  });
});

describe('installShortcuts', () => {
  let uninstall: () => void;
  beforeEach(() => {
    useAppStore.setState({ quickAdd: null });
    uninstall = installShortcuts();
  });
  afterEach(() => uninstall());

  const press = (init: KeyboardEventInit) => {
    const event = new KeyboardEvent('keydown', { ...init, cancelable: true });
    window.dispatchEvent(event);
    return event;
  };

  it('opens the quick sale, then the expense entry in its place, and stops the browser default', () => {
    const sale = press({ key: 'n', ctrlKey: true, altKey: true });
    expect(sale.defaultPrevented).toBe(true);
    expect(useAppStore.getState().quickAdd).toBe('sale');

    press({ key: 'N', metaKey: true, shiftKey: true });
    expect(useAppStore.getState().quickAdd).toBe('expense');
  });

  it('leaves other keys alone', () => {
    const capsLock = press({ key: 'N', ctrlKey: true });
    expect(capsLock.defaultPrevented).toBe(false);
    expect(useAppStore.getState().quickAdd).toBeNull();
  });

  it('stops listening once uninstalled', () => {
    uninstall();
    press({ key: 'n', ctrlKey: true });
    expect(useAppStore.getState().quickAdd).toBeNull();
  });
});
