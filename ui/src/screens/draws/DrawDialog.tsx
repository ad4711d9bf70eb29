import { useState } from 'react';
import { todayIso } from '../../app/format';
import type { Draw } from '../../app/records';
import { showToast } from '../../app/toastStore';
import { DRAW_KIND_LABELS, DRAW_METHODS, type DrawKind } from '../../app/vocabulary';
import { saveEntry } from '../../dialogs/entrySave';
import { readNumberBox } from '../../dialogs/formValues';
import { refusalText } from '../../dialogs/refusals';
import { useDialogForm } from '../../dialogs/useDialogForm';
import { Button, Field, Input, Modal, Select, Textarea } from '../../kit';
import { DRAW_KINDS } from './drawPlan';

interface DrawForm {
  drawDate: string;
  kind: DrawKind;
  amount: string;
  method: string;
  note: string;
}

function formOf(editing: Draw | null): DrawForm {
  if (!editing) return { drawDate: todayIso(), kind: 'draw', amount: '', method: DRAW_METHODS[0], note: '' };
  return {
    drawDate: editing.drawDate,
    kind: editing.kind,
    amount: String(editing.amount),
    method: editing.method || DRAW_METHODS[0],
    note: editing.note,
  };
}

export interface DrawDialogProps {
  open: boolean;
  onClose: () => void;
  editing: Draw | null;
}

/** Records a draw or a repayment, or edits one. */
export function DrawDialog({ open, onClose, editing }: DrawDialogProps) {
  const { form, set } = useDialogForm(open, editing, formOf);
  const [saving, setSaving] = useState(false);

  // A method stored by another device or a restored backup stays choosable as it was stored.
  const methods = DRAW_METHODS.includes(form.method) ? DRAW_METHODS : [...DRAW_METHODS, form.method];

  const save = async () => {
    if (saving) return;
    if (form.drawDate === '') {
      showToast('error', '日付を入力してください');
      return;
    }
    const amount = readNumberBox(form.amount);
    if (form.amount.trim() === '' || amount < 1) {
      showToast('error', '金額は1円以上で入力してください');
      return;
    }
    // The core refuses a fractional amount with its own message.
    const input = {
      drawDate: form.drawDate,
      kind: form.kind,
      amount,
      method: form.method.trim(),
      note: form.note.trim(),
    };
    setSaving(true);
    try {
      const answer = await saveEntry('draws.save', { input, id: editing?.id });
      if ('refused' in answer) {
        showToast('error', answer.refused);
      } else {
        showToast('success', editing ? '記録を更新しました' : 'ねん出を記録しました');
        onClose();
      }
    } catch (error) {
      console.error('draw save failed', error);
      showToast('error', refusalText(error, '保存に失敗しました'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      onEnter={saving ? undefined : () => void save()}
      title={editing ? '記録を編集' : 'ねん出を記録'}
    >
      <div className="space-y-4">
        <Field label="日付">
          <Input type="date" value={form.drawDate} onChange={(event) => set('drawDate', event.target.value)} />
        </Field>
        <Field label="種別">
          <Select value={form.kind} onChange={(event) => set('kind', event.target.value as DrawKind)}>
            {DRAW_KINDS.map((kind) => (
              <option key={kind} value={kind}>
                {DRAW_KIND_LABELS[kind]}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="金額（円）">
          <Input
            type="number"
            inputMode="numeric"
            min={1}
            placeholder="300000"
            value={form.amount}
            onChange={(event) => set('amount', event.target.value)}
          />
        </Field>
        <Field label="出金方法">
          <Select value={form.method} onChange={(event) => set('method', event.target.value)}>
            {methods.map((method) => (
              <option key={method} value={method}>
                {method}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="メモ">
          <Textarea
            rows={2}
            placeholder="生活費の振込 / ボーナス分など"
            value={form.note}
            onChange={(event) => set('note', event.target.value)}
          />
        </Field>
        <div className="flex justify-end gap-2 pt-2">
          <Button variant="outline" onClick={onClose}>
            キャンセル
          </Button>
          <Button onClick={() => void save()} disabled={saving}>
            {saving ? '保存中…' : '保存'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
