import { Plus, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useDataStore } from '../app/dataStore';
import { formatYen, todayIso } from '../app/format';
import type { OrderRow } from '../app/lists';
import type { OrderStatus } from '../app/records';
import { showToast } from '../app/toastStore';
import { ORDER_STATUS_LABELS, PAYMENT_METHODS, SALES_CHANNELS } from '../app/vocabulary';
import { Button, Field, Input, Modal, Select, Textarea } from '../kit';
import { readNumberBox } from './formValues';
import { useEntrySave } from './entrySave';
import { useOrderFigures, type OrderFigureTexts, type OrderSaveForm, type SavedOrder } from './orderForm';
import { refusalText } from './refusals';
import { useEditedRecord } from './useEditedRecord';
import { DialogFooter, FormMessage, OrderChargeFields, ProductSelect, TextChoices } from './parts';

interface OrderLine {
  key: number; // keeps each row's boxes in place while rows come and go
  productId: string;
  quantity: string;
  unitPrice: string;
}

interface OrderForm {
  orderDate: string;
  status: OrderStatus;
  channel: string;
  paymentMethod: string;
  customerName: string;
  lines: OrderLine[];
  discount: string;
  shippingIncome: string;
  paymentFee: string;
  memo: string;
}

const STATUS_ORDER: readonly OrderStatus[] = ['pending', 'paid', 'refunded', 'cancelled'];

let lastLineKey = 0;
function line(productId = '', quantity = '1', unitPrice = ''): OrderLine {
  lastLineKey += 1;
  return { key: lastLineKey, productId, quantity, unitPrice };
}

function formOf(order: OrderRow | null): OrderForm {
  if (!order) {
    return {
      orderDate: todayIso(),
      status: 'paid',
      channel: 'Shopify',
      paymentMethod: 'クレジットカード',
      customerName: '',
      lines: [line()],
      discount: '0',
      shippingIncome: '0',
      paymentFee: '0',
      memo: '',
    };
  }
  return {
    orderDate: order.orderDate,
    status: order.status,
    channel: order.channel,
    paymentMethod: order.paymentMethod,
    customerName: order.customerName,
    lines: order.items.map((item) => line(String(item.productId), String(item.quantity), String(item.unitPrice))),
    discount: String(order.discount),
    shippingIncome: String(order.shippingIncome),
    paymentFee: String(order.paymentFee),
    memo: order.memo,
  };
}

function figureTexts(form: OrderForm): OrderFigureTexts {
  return {
    lines: form.lines.map(({ quantity, unitPrice }) => ({ quantity, unitPrice })),
    discount: form.discount,
    shippingIncome: form.shippingIncome,
    paymentFee: form.paymentFee,
  };
}

export interface OrderDialogProps {
  open: boolean;
  onClose: () => void;
  /** The id of the order to edit, fetched from the core; none for a new order. */
  editingId?: number | null;
}

/** An order with any number of lines, new or edited. */
export function OrderDialog({ open, onClose, editingId }: OrderDialogProps) {
  const products = useDataStore((state) => state.products);
  const { record: editing, ready } = useEditedRecord('orders', open, editingId);
  const isEdit = editingId !== null && editingId !== undefined;
  const [form, setForm] = useState(() => formOf(editing));
  const {
    message,
    setMessage,
    busy,
    save: saveOrder,
  } = useEntrySave<SavedOrder>('orders.save', 'order save failed', (error) =>
    refusalText(error, '注文の保存に失敗しました'),
  );
  const figures = useOrderFigures(figureTexts(form), open);

  // Filled when the dialog opens or the edited order arrives; a refreshed list changes nothing.
  useEffect(() => {
    if (!open) return;
    setMessage(null);
    setForm(formOf(editing));
  }, [open, editing]);

  const update = (patch: Partial<OrderForm>) => setForm((current) => ({ ...current, ...patch }));
  const updateLine = (key: number, patch: Partial<OrderLine>) =>
    setForm((current) => ({
      ...current,
      lines: current.lines.map((candidate) => (candidate.key === key ? { ...candidate, ...patch } : candidate)),
    }));

  const chooseProduct = (key: number, productId: string) => {
    const product = products.find((candidate) => String(candidate.id) === productId);
    setForm((current) => ({
      ...current,
      lines: current.lines.map((candidate) => {
        if (candidate.key !== key) return candidate;
        const keepPrice = candidate.unitPrice !== '' && readNumberBox(candidate.unitPrice) > 0;
        return {
          ...candidate,
          productId,
          unitPrice: keepPrice || !product ? candidate.unitPrice : String(product.price),
        };
      }),
    }));
  };

  const save = async () => {
    if (!ready) return; // an edit is never saved before its record has arrived
    await saveOrder(
      {
        ...figureTexts(form),
        lines: form.lines.map(({ productId, quantity, unitPrice }) => ({ productId, quantity, unitPrice })),
        orderDate: form.orderDate,
        status: form.status,
        channel: form.channel,
        paymentMethod: form.paymentMethod,
        customerName: form.customerName,
        memo: form.memo,
        id: editing?.id,
      } satisfies OrderSaveForm,
      ({ orderNumber, total }) => {
        // The notification counts the lines saved, not the ones dropped.
        if (editing) showToast('success', '注文を更新しました', orderNumber);
        else showToast('success', '注文を登録しました', `${orderNumber} ・ ${formatYen(total)}`);
        onClose();
      },
    );
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      onEnter={busy || !ready ? undefined : () => void save()}
      wide
      title={isEdit ? `注文 ${editing?.orderNumber ?? ''} を編集` : '＋ 注文を追加'}
      description="1注文に複数の商品を含められます。値引・送料・決済手数料は注文単位です。"
    >
      <div className="grid grid-cols-3 gap-4">
        <Field label="日付">
          <Input type="date" value={form.orderDate} onChange={(e) => update({ orderDate: e.target.value })} />
        </Field>
        <Field label="ステータス">
          <Select value={form.status} onChange={(e) => update({ status: e.target.value as OrderStatus })}>
            {STATUS_ORDER.map((status) => (
              <option key={status} value={status}>
                {ORDER_STATUS_LABELS[status]}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="販売チャネル">
          <Select value={form.channel} onChange={(e) => update({ channel: e.target.value })}>
            <TextChoices items={SALES_CHANNELS} />
          </Select>
        </Field>
        <Field label="支払方法">
          <Select value={form.paymentMethod} onChange={(e) => update({ paymentMethod: e.target.value })}>
            <TextChoices items={PAYMENT_METHODS} />
          </Select>
        </Field>
        <Field label="顧客名 (任意)" className="col-span-2">
          <Input
            value={form.customerName}
            placeholder="山田 花子"
            onChange={(e) => update({ customerName: e.target.value })}
          />
        </Field>
      </div>

      <section className="mt-5">
        <h3 className="mb-2 text-xs font-medium tracking-wide text-zinc-500 dark:text-zinc-400">商品明細</h3>
        <div className="space-y-2">
          {form.lines.map((row, index) => (
            <div key={row.key} className="flex items-center gap-2" data-testid="order-line">
              <div className="min-w-0 flex-1">
                <ProductSelect value={row.productId} onChange={(id) => chooseProduct(row.key, id)} ariaLabel="商品" />
              </div>
              <Input
                type="number"
                min={0}
                aria-label="数量"
                className="w-20"
                value={row.quantity}
                onChange={(e) => updateLine(row.key, { quantity: e.target.value })}
              />
              <span className="text-zinc-400">×</span>
              <Input
                type="number"
                min={0}
                aria-label="単価"
                className="w-28"
                value={row.unitPrice}
                onChange={(e) => updateLine(row.key, { unitPrice: e.target.value })}
              />
              <span className="w-24 text-right text-sm tabular-nums">
                {formatYen(figures.lines[index]?.amount ?? 0)}
              </span>
              <Button
                variant="dangerGhost"
                size="icon"
                aria-label="明細を削除"
                disabled={form.lines.length <= 1}
                onClick={() => update({ lines: form.lines.filter((candidate) => candidate.key !== row.key) })}
              >
                <Trash2 />
              </Button>
            </div>
          ))}
        </div>
        <Button variant="outline" size="sm" className="mt-2" onClick={() => update({ lines: [...form.lines, line()] })}>
          <Plus /> 明細を追加
        </Button>
      </section>

      <div className="mt-5 grid grid-cols-3 gap-4">
        <OrderChargeFields charges={form} onChange={update} />
      </div>
      <Field label="メモ" className="mt-4">
        <Textarea rows={2} value={form.memo} onChange={(e) => update({ memo: e.target.value })} />
      </Field>

      <div className="mt-5 flex items-center justify-between rounded-xl bg-zinc-50 px-4 py-3 dark:bg-zinc-950">
        <span className="text-xs tabular-nums text-zinc-500 dark:text-zinc-400">
          {`商品売上 ${formatYen(figures.goods)} − 値引 ${formatYen(figures.discount)} + 送料 ${formatYen(figures.shippingIncome)}`}
        </span>
        <span className="text-2xl font-semibold tabular-nums" data-testid="order-total">
          {`合計 ${formatYen(figures.total)}`}
        </span>
      </div>

      <FormMessage message={message} />
      <DialogFooter>
        <Button variant="ghost" onClick={onClose}>
          キャンセル
        </Button>
        <Button onClick={() => void save()} disabled={busy || !ready}>
          {busy ? '保存中…' : isEdit ? '保存' : '注文を登録'}
        </Button>
      </DialogFooter>
    </Modal>
  );
}
