import type { ReactNode } from 'react';
import { useDataStore } from '../app/dataStore';
import { formatYen } from '../app/format';
import type { Product } from '../app/records';
import { Field, Input, mergeClassNames, Select } from '../kit';

/** The red line under a form that tells why nothing was written. */
export function FormMessage({ message }: { message: string | null }) {
  if (message === null) return null;
  return (
    <p role="alert" className="mt-4 text-sm text-red-600 dark:text-red-400">
      {message}
    </p>
  );
}

/** The bottom row of an entry dialog: a summary on the left, the buttons on the right. */
export function DialogFooter({ summary, children }: { summary?: ReactNode; children: ReactNode }) {
  return (
    <div className="mt-5 flex items-center justify-between gap-4 border-t border-zinc-100 pt-4 dark:border-zinc-800">
      <div className="min-w-0 text-sm text-zinc-500 dark:text-zinc-400">{summary}</div>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </div>
  );
}

/** How the sale and order forms name a product among their choices: name and price. */
function productChoiceText(product: Product): string {
  return `${product.name}（${formatYen(product.price)}）`;
}

/**
 * The product choice of the sale and order forms. A choice too long for the box ends in an
 * ellipsis; the box's hover text (title) holds the chosen choice in full.
 */
export function ProductSelect({
  value,
  onChange,
  ariaLabel,
}: {
  value: string;
  onChange: (productId: string) => void;
  ariaLabel?: string;
}) {
  const products = useDataStore((state) => state.products);
  const chosen = products.find((product) => String(product.id) === value);
  return (
    <Select
      value={value}
      aria-label={ariaLabel}
      title={chosen ? productChoiceText(chosen) : undefined}
      onChange={(event) => onChange(event.target.value)}
    >
      <option value="">商品を選択</option>
      {products.map((product) => (
        <option key={product.id} value={String(product.id)} title={productChoiceText(product)}>
          {productChoiceText(product)}
        </option>
      ))}
    </Select>
  );
}

/** Choices whose text is also the stored value. */
export function TextChoices({ items }: { items: readonly string[] }) {
  return (
    <>
      {items.map((item) => (
        <option key={item} value={item}>
          {item}
        </option>
      ))}
    </>
  );
}

/** A captioned group for controls that are not a single labelled box (attach buttons, previews). */
export function FieldGroup({ label, children, className }: { label: string; children: ReactNode; className?: string }) {
  return (
    <div role="group" aria-label={label} className={mergeClassNames('flex flex-col gap-1.5', className)}>
      <span className="text-xs font-medium tracking-wide text-zinc-500 dark:text-zinc-400">{label}</span>
      {children}
    </div>
  );
}

/** The order-level amounts of the sale and order forms, kept as the boxes' texts. */
export interface OrderCharges {
  discount: string;
  shippingIncome: string;
  paymentFee: string;
}

/** The discount, shipping income and payment fee boxes of the sale and order forms. */
export function OrderChargeFields({
  charges,
  onChange,
}: {
  charges: OrderCharges;
  onChange: (patch: Partial<OrderCharges>) => void;
}) {
  const fields: Array<[keyof OrderCharges, string]> = [
    ['discount', '値引 (円)'],
    ['shippingIncome', '送料収入 (円)'],
    ['paymentFee', '決済手数料 (円)'],
  ];
  return (
    <>
      {fields.map(([key, label]) => (
        <Field key={key} label={label}>
          <Input type="number" min={0} value={charges[key]} onChange={(e) => onChange({ [key]: e.target.value })} />
        </Field>
      ))}
    </>
  );
}
