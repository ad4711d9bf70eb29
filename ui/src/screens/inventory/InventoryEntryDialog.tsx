import { useEffect } from 'react';
import { useDataStore } from '../../app/dataStore';
import { todayIso } from '../../app/format';
import { showToast } from '../../app/toastStore';
import { INVENTORY_TYPE_LABELS, type InventoryEntryType } from '../../app/vocabulary';
import { useEntrySave } from '../../dialogs/entrySave';
import { isChosenId, readNumberBox } from '../../dialogs/formValues';
import { refusalText } from '../../dialogs/refusals';
import { useDialogForm } from '../../dialogs/useDialogForm';
import { DialogFooter, FormMessage } from '../../dialogs/parts';
import { Button, Field, Input, Modal, Select } from '../../kit';
import { INVENTORY_TYPES, quantityWord, signOf } from './inventoryTypes';

interface EntryForm {
  entryDate: string;
  productId: string;
  type: InventoryEntryType;
  quantity: string;
  note: string;
}

const formFor = (presetProductId: number | null): EntryForm => ({
  entryDate: todayIso(),
  productId: presetProductId === null ? '' : String(presetProductId),
  type: 'in',
  quantity: '',
  note: '',
});

export interface InventoryEntryDialogProps {
  open: boolean;
  onClose: () => void;
  presetProductId: number | null;
}

/** Records one stock movement of a product; sales are counted from the orders, never here. */
export function InventoryEntryDialog({ open, onClose, presetProductId }: InventoryEntryDialogProps) {
  const products = useDataStore((state) => state.products);
  const { form, set } = useDialogForm(open, presetProductId, formFor);
  const {
    message,
    setMessage,
    busy,
    save: saveEntry,
  } = useEntrySave('inventory.save', 'inventory save failed', (error) =>
    refusalText(error, '在庫の記録に失敗しました'),
  );

  useEffect(() => {
    if (open) setMessage(null);
  }, [open, presetProductId, setMessage]);

  // The sign typed is ignored: the type gives the direction.
  const count = Math.abs(readNumberBox(form.quantity));
  const label = INVENTORY_TYPE_LABELS[form.type];

  // The dialog's own checks, made before the core is asked; the core refuses a fractional count.
  const refusal = () => {
    if (form.entryDate === '') return '日付を入力してください';
    if (!isChosenId(form.productId)) return '商品を選択してください';
    if (count < 1) return '数量は1以上で入力してください';
    return null;
  };

  const save = () => {
    const refused = refusal();
    if (refused !== null) {
      setMessage(refused);
      return;
    }
    const input = {
      productId: Number(form.productId),
      entryDate: form.entryDate,
      type: form.type,
      quantity: form.type === 'adjustment' ? -count : count,
      note: form.note.trim(),
    };
    return saveEntry({ input }, () => {
      showToast('success', '在庫を記録しました', `${label} ${count}`);
      onClose();
    });
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      onEnter={busy ? undefined : () => void save()}
      title="＋ 在庫を記録"
      description="入庫・返品・破損・サンプル・在庫調整を記録します（販売は注文から自動集計）"
    >
      <div className="space-y-4">
        <div className="grid grid-cols-2 gap-3">
          <Field label="日付">
            <Input type="date" value={form.entryDate} onChange={(event) => set('entryDate', event.target.value)} />
          </Field>
          <Field label="種別">
            <Select value={form.type} onChange={(event) => set('type', event.target.value as InventoryEntryType)}>
              {INVENTORY_TYPES.map((type) => (
                <option key={type} value={type}>
                  {`${INVENTORY_TYPE_LABELS[type]}（${signOf(type)}）`}
                </option>
              ))}
            </Select>
          </Field>
        </div>
        <Field label="商品">
          <Select value={form.productId} onChange={(event) => set('productId', event.target.value)}>
            <option value="">商品を選択</option>
            {products.map((product) => (
              <option key={product.id} value={String(product.id)}>
                {product.name}
              </option>
            ))}
          </Select>
        </Field>
        <Field label={`数量（${quantityWord(form.type)}）`}>
          <Input
            type="number"
            inputMode="numeric"
            min={1}
            placeholder="10"
            value={form.quantity}
            onChange={(event) => set('quantity', event.target.value)}
          />
        </Field>
        <Field label="メモ (任意)">
          <Input
            placeholder="例: 第2ロット入庫"
            value={form.note}
            onChange={(event) => set('note', event.target.value)}
          />
        </Field>
      </div>
      <FormMessage message={message} />
      <DialogFooter
        summary={
          form.type === 'adjustment'
            ? '調整はマイナス（減らす）方向にのみ記録します'
            : `${label} ${count} として記録します`
        }
      >
        <Button variant="ghost" onClick={onClose}>
          キャンセル
        </Button>
        <Button onClick={() => void save()} disabled={busy}>
          {busy ? '保存中…' : '記録する'}
        </Button>
      </DialogFooter>
    </Modal>
  );
}
