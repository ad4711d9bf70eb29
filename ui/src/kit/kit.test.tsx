// @vitest-environment jsdom
import { cleanup, createEvent, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Button } from './Button';
import { Input, Select, Textarea } from './formControls';
import { Modal } from './Modal';
import { ProgressBar } from './ProgressBar';
import { StatCard } from './StatCard';
import { Switch } from './Switch';
import { buttonVariants, type ButtonVariant } from './variants';

afterEach(cleanup);

describe('StatCard', () => {
  it.each([
    [12.3456, 'lucide-arrow-up-right', '12.346%'],
    [-5, 'lucide-arrow-down-right', '5%'],
    [0, null, '0%'],
  ])('change %s shows arrow %s and the text given', (pct, arrow, text) => {
    const { container } = render(<StatCard label="売上" value="¥1,000" change={{ pct, text }} />);
    expect(container.textContent).toBe(`売上¥1,000${text}`);
    const arrows = container.querySelectorAll('svg');
    expect(arrows).toHaveLength(arrow ? 1 : 0);
    if (arrow) expect(arrows[0].classList.contains(arrow)).toBe(true);
  });

  it('shows no change without one, and the sub line when given', () => {
    const { container } = render(<StatCard label="利益" value="-¥500" sub="前月比なし" tone="red" />);
    expect(container.textContent).toBe('利益-¥500前月比なし');
    expect(screen.getByText('-¥500').className).toContain('text-red-600');
  });

  it('lets a long value wrap only after its separators', () => {
    render(<StatCard label="売上" value="-¥1,826,041,048" />);
    const value = screen.getByText('-¥1,826,041,048');
    const groups = [...value.childNodes].map((node) => (node.nodeName === 'WBR' ? '|' : node.textContent)).join('');
    expect(groups).toBe('-¥1,|826,|041,|048');
  });
});

describe('ProgressBar', () => {
  it.each([
    [140, '100%'],
    [-10, '0%'],
    [42.5, '42.5%'],
    [Number.NaN, '0%'],
  ])('value %s fills %s of the track', (value, width) => {
    render(<ProgressBar value={value} />);
    const bar = screen.getByRole('progressbar').firstElementChild as HTMLElement;
    expect(bar.style.width).toBe(width);
  });
});

describe('Modal', () => {
  it('asks to close on Escape, on the overlay and on "閉じる", but not on a click inside', () => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} title="題名" description="説明">
        <p>本文</p>
      </Modal>,
    );
    fireEvent.click(screen.getByText('本文'));
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    fireEvent.click(screen.getByRole('button', { name: '閉じる' }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('draws nothing and listens to nothing while closed', () => {
    const onClose = vi.fn();
    const { container } = render(<Modal open={false} onClose={onClose} title="題名" />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(container.innerHTML).toBe('');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('has no header or close button without a title', () => {
    render(
      <Modal open onClose={() => {}}>
        本文
      </Modal>,
    );
    expect(screen.queryByRole('button', { name: '閉じる' })).toBeNull();
  });

  it('sends Escape to every open dialog, the one beneath included', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <Modal open onClose={outer} title="外" />
        <Modal open onClose={inner} title="内" />
      </>,
    );
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(outer).toHaveBeenCalledTimes(1);
    expect(inner).toHaveBeenCalledTimes(1);
  });

  /** A page with the button that opens a dialog, which holds the given body. */
  function OpenerPage({ open, body }: { open: boolean; body: ReactNode }) {
    return (
      <>
        <main>
          <button type="button">開く</button>
        </main>
        <Modal open={open} onClose={() => {}} title="題名">
          {body}
        </Modal>
      </>
    );
  }

  it.each([
    [
      'the marked control',
      <>
        <Input aria-label="一" />
        <Input aria-label="二" data-autofocus />
      </>,
      '二',
    ],
    [
      'the first form control',
      <>
        <Button>ボタン</Button>
        <Select aria-label="一" />
        <Input aria-label="二" />
      </>,
      '一',
    ],
    [
      'the first button without a form control',
      <>
        <p>本文</p>
        <Button>いいえ</Button>
        <Button>はい</Button>
      </>,
      'いいえ',
    ],
    ['the close button with an empty body', <p>本文</p>, '閉じる'],
  ])('takes focus to %s when it opens, and gives it back to the opener on close', async (_case, body, focused) => {
    const { rerender } = render(<OpenerPage open={false} body={body} />);
    const opener = screen.getByRole('button', { name: '開く' });
    opener.focus();
    rerender(<OpenerPage open body={body} />);
    await waitFor(() =>
      expect(document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent).toBe(focused),
    );
    // The page behind is hidden from assistive technology while the dialog is open.
    expect(screen.queryByRole('button', { name: '開く' })).toBeNull();
    expect(opener.closest('[aria-hidden="true"]')).not.toBeNull();

    rerender(<OpenerPage open={false} body={body} />);
    await waitFor(() => expect(document.activeElement).toBe(opener));
    expect(opener.closest('[aria-hidden="true"]')).toBeNull();
  });

  describe('Enter', () => {
    function EntryDialog({ onEnter }: { onEnter?: () => void }) {
      return (
        <Modal open onClose={() => {}} title="題名" onEnter={onEnter}>
          <Input aria-label="名前" />
          <Input aria-label="数量" type="number" />
          <Input aria-label="日付" type="date" />
          <Input aria-label="共通" type="checkbox" />
          <Textarea aria-label="メモ" />
          <Select aria-label="種別" />
          <form>
            <Input aria-label="フォーム内" />
          </form>
        </Modal>
      );
    }

    it.each([
      ['名前', {}, 1],
      ['数量', {}, 1],
      ['日付', {}, 1],
      ['名前', { isComposing: true }, 0],
      ['名前', { keyCode: 229 }, 0],
      ['メモ', {}, 0],
      ['種別', {}, 0],
      ['共通', {}, 0],
      ['フォーム内', {}, 0],
    ])('in %s %o runs the main action %i time(s)', (label, init, times) => {
      const onEnter = vi.fn();
      render(<EntryDialog onEnter={onEnter} />);
      fireEvent.keyDown(screen.getByLabelText(label), { key: 'Enter', ...init });
      expect(onEnter).toHaveBeenCalledTimes(times);
    });

    it('does nothing while the dialog has no main action to run', () => {
      render(<EntryDialog />);
      const event = createEvent.keyDown(screen.getByLabelText('名前'), { key: 'Enter' });
      fireEvent(screen.getByLabelText('名前'), event);
      expect(event.defaultPrevented).toBe(false);
    });
  });
});

describe('Switch', () => {
  it('is a named switch that asks for the opposite state', () => {
    const onChange = vi.fn();
    render(<Switch checked={false} onChange={onChange} label="自動バックアップ" />);
    const control = screen.getByRole('switch', { name: '自動バックアップ' });
    expect(control.getAttribute('aria-checked')).toBe('false');
    fireEvent.click(control);
    expect(onChange).toHaveBeenCalledWith(true);
  });
});

describe('Button', () => {
  it('lets the caller override its own classes and passes attributes through', () => {
    const onClick = vi.fn();
    render(
      <Button className="bg-red-600 h-12" onClick={onClick}>
        保存
      </Button>,
    );
    const button = screen.getByRole('button', { name: '保存' });
    expect(button.getAttribute('type')).toBe('button');
    expect(button.className).toContain('bg-red-600');
    expect(button.className).not.toMatch(/\bbg-zinc-900\b|\bh-9\b/);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalled();
  });
});

describe('buttonVariants', () => {
  // The text colour a class list gives in a theme: its plain or its "dark:" text colour class.
  const textColour = (classes: string, theme: 'light' | 'dark') =>
    classes
      .split(' ')
      .filter((name) => (theme === 'dark' ? /^dark:text-(white|[a-z]+-\d+)$/ : /^text-(white|[a-z]+-\d+)$/).test(name))
      .map((name) => name.replace(/^dark:/, ''));

  it.each<[ButtonVariant, string | undefined, string, string]>([
    ['default', undefined, 'text-white', 'text-zinc-900'],
    ['ghost', undefined, 'text-zinc-600', 'text-zinc-400'],
    ['dangerGhost', undefined, 'text-red-500', 'text-red-400'],
    // A caller's sizing leaves the red of both themes alone.
    ['dangerGhost', 'h-8 w-8 -mr-1', 'text-red-500', 'text-red-400'],
  ])('%s with "%s" is %s in the light theme and %s in the dark one', (variant, className, light, dark) => {
    const classes = buttonVariants({ variant, size: 'icon', className });
    expect(textColour(classes, 'light')).toEqual([light]);
    expect(textColour(classes, 'dark')).toEqual([dark]);
  });

  it('draws a danger ghost button red on hover too, in both themes', () => {
    const classes = buttonVariants({ variant: 'dangerGhost' }).split(' ');
    expect(classes.filter((name) => /(^|:)hover:(bg|text)-/.test(name))).toEqual([
      'hover:bg-red-50',
      'hover:text-red-600',
      'dark:hover:bg-red-950',
      'dark:hover:text-red-400',
    ]);
  });
});
