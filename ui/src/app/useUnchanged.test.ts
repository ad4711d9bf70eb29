// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { expect, it } from 'vitest';
import { useUnchanged } from './useUnchanged';

it('keeps the first object while equal answers arrive, and takes a changed one', () => {
  const first = [{ label: '05-01', revenue: 1000 }];
  const { result, rerender } = renderHook(({ value }) => useUnchanged(value), { initialProps: { value: first } });
  expect(result.current).toBe(first);

  rerender({ value: [{ label: '05-01', revenue: 1000 }] });
  expect(result.current).toBe(first);

  const changed = [{ label: '05-01', revenue: 1001 }];
  rerender({ value: changed });
  expect(result.current).toBe(changed);
  rerender({ value: [{ label: '05-01', revenue: 1000 }] });
  expect(result.current).toEqual(first);
  expect(result.current).not.toBe(changed);
});
