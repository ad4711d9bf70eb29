import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { showToast, useToastStore } from './toastStore';

const ids = () => useToastStore.getState().toasts.map((toast) => toast.id);

describe('notifications', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
  });

  it('numbers notifications from 1, keeps them in order and never reuses an id', () => {
    showToast('success', '保存しました');
    showToast('error', '失敗しました', '理由');
    expect(useToastStore.getState().toasts).toEqual([
      { id: 1, type: 'success', title: '保存しました', description: undefined },
      { id: 2, type: 'error', title: '失敗しました', description: '理由' },
    ]);
    useToastStore.getState().dismiss(2);
    showToast('info', 'お知らせ');
    expect(ids()).toEqual([1, 3]);
  });

  it('removes each notification 8 seconds after it appeared', () => {
    showToast('info', 'a');
    vi.advanceTimersByTime(1000);
    showToast('info', 'b');
    vi.advanceTimersByTime(1000);
    showToast('info', 'c');
    const [a, b, c] = ids();

    vi.advanceTimersByTime(5999);
    expect(ids()).toEqual([a, b, c]);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([b, c]);
    vi.advanceTimersByTime(1000);
    expect(ids()).toEqual([c]);
    vi.advanceTimersByTime(1000);
    expect(ids()).toEqual([]);
  });

  it('removes a dismissed notification at once and nothing else when its time comes', () => {
    showToast('info', 'a');
    showToast('info', 'b');
    const [a, b] = ids();
    useToastStore.getState().dismiss(a);
    expect(ids()).toEqual([b]);
    vi.advanceTimersByTime(4000);
    showToast('info', 'c');
    const c = ids()[1];
    vi.advanceTimersByTime(4000);
    expect(ids()).toEqual([c]);
  });
});
