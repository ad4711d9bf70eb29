// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { Toaster } from './Toaster';
import { showToast, useToastStore } from '../app/toastStore';

afterEach(() => {
  cleanup();
  useToastStore.setState({ toasts: [] });
});

it('shows a notification with an empty description as its title alone, and a click dismisses it', () => {
  render(<Toaster />);
  act(() => {
    showToast('success', '設定を保存しました', '');
    showToast('error', '保存に失敗しました', 'ディスクがいっぱいです');
  });
  const notices = screen.getAllByRole('status');
  expect(notices.map((n) => n.textContent)).toEqual(['設定を保存しました', '保存に失敗しましたディスクがいっぱいです']);

  fireEvent.click(screen.getByText('設定を保存しました'));
  expect(screen.getAllByRole('status')).toHaveLength(1);
});
