import { useEffect, useState } from 'react';
import { useDataStore } from '../app/dataStore';
import { formatYen, todayIso } from '../app/format';
import { PAYMENT_METHODS, SALES_CHANNELS } from '../app/vocabulary';
import { showToast } from '../app/toastStore';
import { Button, Field, Input, Modal, Select } from '../kit';
import { useEntrySave } from './entrySave';
import { useOrderFigures, type OrderFigureTexts, type OrderSaveForm, type SavedOrder } from './orderForm';
import { refusalText } from './refusals';
import { DialogFooter, FormMessage, OrderChargeFields, ProductSelect, TextChoices } from './parts';

interface SaleForm {
  orderDate: string;
  channel: string;
  paymentMethod: string;
  productId: string;
  quantity: string;
  unitPrice: string;
  discount: string;
  shippingIncome: string;
  paymentFee: string;
  customerName: string;
  memo: string;
}

function initialSaleForm(): SaleForm {
  return {
    orderDate: todayIso(),
    channel: 'Shopify',
    paymentMethod: 'クレジットカード',
    productId: '',
    quantity: '1',
    unitPrice: '',
    discount: '0',
    shippingIncome: '0',
    paymentFee: '0',
    customerName: '',
    memo: '',
  };
}

function figureTexts(form: SaleForm): OrderFigureTexts {
  return {
    lines: [{ quantity: form.quantity, unitPrice: form.unitPrice }],
    discount: form.discount,
    shippingIncome: form.shippingIncome,
    paymentFee: form.paymentFee,
    quickSale: true,
  };
}

export interface QuickSaleDialogProps {
  open: boolean;
  onClose: () => void;
}

/** One order of one product in a few keystrokes. */
export function QuickSaleDialog({ open, onClose }: QuickSaleDialogProps) {
  const products = useDataStore((state) => state.products);
  const [form, setForm] = useState(initialSaleForm);
  const {
    message,
    setMessage,
    busy,
    save: saveOrder,
  } = useEntrySave<SavedOrder>('orders.save', 'sale create failed', (error) =>
    refusalText(error, '売上の登録に失敗しました'),
  );
  const figures = useOrderFigures(figureTexts(form), open);

  // Each opening starts a new sale, keeping the payment method, customer, product and price.
  useEffect(() => {
    if (!open) return;
    setMessage(null);
    setForm((current) => ({
      ...current,
      orderDate: todayIso(),
      channel: 'Shopify',
      quantity: '1',
      discount: '0',
      shippingIncome: '0',
      paymentFee: '0',
      memo: '',
    }));
  }, [open]);

  const update = (patch: Partial<SaleForm>) => setForm((current) => ({ ...current, ...patch }));

  const chooseProduct = (productId: string) => {
    const product = products.find((candidate) => String(candidate.id) === productId);
    setForm((current) => ({
      ...current,
      productId,
      unitPrice:
        product && (current.unitPrice === '' || current.unitPrice === '0') ? String(product.price) : current.unitPrice,
    }));
  };

  const save = () =>
    saveOrder(
      {
        ...figureTexts(form),
        lines: [{ productId: form.productId, quantity: form.quantity, unitPrice: form.unitPrice }],
        orderDate: form.orderDate,
        channel: form.channel,
        paymentMethod: form.paymentMethod,
        customerName: form.customerName,
        memo: form.memo,
      } satisfies OrderSaveForm,
      ({ orderNumber, total }) => {
        showToast('success', '売上を登録しました', `${orderNumber} ・ ${formatYen(total)}`);
        onClose();
        setForm((current) => ({
          ...initialSaleForm(),
          channel: current.channel,
          paymentMethod: current.paymentMethod,
        }));
      },
    );

  return (
    <Modal
      open={open}
      onClose={onClose}
      onEnter={busy ? undefined : () => void save()}
      wide
      title="＋ 売上追加"
      description="1注文を登録します。複数商品の注文は「注文」ページで登録できます。"
    >
      <div className="grid grid-cols-3 gap-4">
        <Field label="日付">
          <Input type="date" value={form.orderDate} onChange={(e) => update({ orderDate: e.target.value })} />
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
        <Field label="商品">
          <ProductSelect value={form.productId} onChange={chooseProduct} />
        </Field>
        <Field label="数量">
          <Input type="number" min={1} value={form.quantity} onChange={(e) => update({ quantity: e.target.value })} />
        </Field>
        <Field label="単価 (円)">
          <Input type="number" min={0} value={form.unitPrice} onChange={(e) => update({ unitPrice: e.target.value })} />
        </Field>
        <OrderChargeFields charges={form} onChange={update} />
        <Field label="顧客名 (任意)" className="col-span-2">
          <Input
            value={form.customerName}
            placeholder="山田 花子"
            onChange={(e) => update({ customerName: e.target.value })}
          />
        </Field>
        <Field label="メモ">
          <Input value={form.memo} onChange={(e) => update({ memo: e.target.value })} />
        </Field>
      </div>

      <div className="mt-5 rounded-xl bg-zinc-50 px-4 py-3 dark:bg-zinc-950">
        <div className="flex items-center justify-between">
          <span className="text-sm text-zinc-500 dark:text-zinc-400">売上金額（自動計算）</span>
          <span className="text-2xl font-semibold tabular-nums" data-testid="sale-total">
            {formatYen(figures.total)}
          </span>
        </div>
        <p className="mt-1 text-right text-xs tabular-nums text-zinc-500 dark:text-zinc-400">
          {`数量×単価 ${formatYen(figures.goods)} − 値引 ${formatYen(figures.discount)} + 送料 ${formatYen(figures.shippingIncome)}`}
        </p>
      </div>

      <FormMessage message={message} />
      <DialogFooter>
        <Button variant="ghost" onClick={onClose}>
          キャンセル
        </Button>
        <Button onClick={() => void save()} disabled={busy}>
          {busy ? '登録中…' : '売上を登録'}
        </Button>
      </DialogFooter>
    </Modal>
  );
}
