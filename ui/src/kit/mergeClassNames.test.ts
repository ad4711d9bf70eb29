import { describe, expect, it } from 'vitest';
import { mergeClassNames } from './mergeClassNames';

describe('mergeClassNames', () => {
  it.each([
    { inputs: ['px-4', 'px-2'], expected: 'px-2' },
    { inputs: ['bg-zinc-900 text-white', 'bg-red-600'], expected: 'text-white bg-red-600' },
    { inputs: ['rounded-xl', false, undefined, null, '', 'h-9'], expected: 'rounded-xl h-9' },
    { inputs: ['text-sm', { 'font-medium': true, hidden: false }], expected: 'text-sm font-medium' },
    { inputs: ['dark:bg-zinc-900', 'dark:bg-white'], expected: 'dark:bg-white' },
  ])('$inputs → "$expected"', ({ inputs, expected }) => {
    expect(mergeClassNames(...inputs)).toBe(expected);
  });
});
