import { ImagePlus } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { formatYen } from '../app/format';
import type { Product } from '../app/records';
import { showToast } from '../app/toastStore';
import { COST_METHOD_LABELS, type CostMethod } from '../app/vocabulary';
import { Button, Field, Input, Modal, Select, Textarea } from '../kit';
import { ImagePreview, pickAttachment } from './attachments';
import { useEntrySave } from './entrySave';
import { errorText, readNumberBox } from './formValues';
import { DialogFooter, FieldGroup, FormMessage } from './parts';

export interface ProductForm {
  name: string;
  productId: string;
  sku: string;
  category: string;
  variation: string;
  size: string;
  color: string;
  price: string;
  costMethod: CostMethod;
  breakEvenInitialCost: string;
  saleStartDate: string;
  saleEndDate: string;
  isActive: boolean;
  imagePath: string;
  memo: string;
}

export const EMPTY_PRODUCT_FORM: ProductForm = {
  name: '',
  productId: '',
  sku: '',
  category: '',
  variation: '',
  size: '',
  color: '',
  price: '',
  costMethod: 'per_unit',
  breakEvenInitialCost: '',
  saleStartDate: '',
  saleEndDate: '',
  isActive: true,
  imagePath: '',
  memo: '',
};

const COST_METHOD_ORDER: readonly CostMethod[] = ['per_unit', 'weighted', 'both'];

// An amount of 0 shows as an empty box.
const amountText = (amount: number) => (amount === 0 ? '' : String(amount));

function formOf(product: Product | null | undefined): ProductForm {
  if (!product) return EMPTY_PRODUCT_FORM;
  return {
    name: product.name,
    productId: product.productId,
    sku: product.sku,
    category: product.category,
    variation: product.variation,
    size: product.size,
    color: product.color,
    price: amountText(product.price),
    costMethod: product.costMethod,
    breakEvenInitialCost: amountText(product.breakEvenInitialCost),
    saleStartDate: product.saleStartDate ?? '',
    saleEndDate: product.saleEndDate ?? '',
    isActive: product.isActive,
    imagePath: product.imagePath,
    memo: product.memo,
  };
}

export interface ProductDialogProps {
  open: boolean;
  onClose: () => void;
  /** The product to edit; none for a new product. */
  editing?: Product | null;
}

/** A product's master data: codes, attributes, price, cost method, sale period, image. */
export function ProductDialog({ open, onClose, editing }: ProductDialogProps) {
  const [form, setForm] = useState(() => formOf(editing));
  const {
    message,
    setMessage,
    busy,
    save: saveProduct,
  } = useEntrySave('products.save', 'product save failed', (error) => errorText(error, '保存に失敗しました'));

  // Filled when the dialog opens or another product is handed in, not when the list refreshes.
  const editingRef = useRef(editing);
  editingRef.current = editing;
  const editingId = editing?.id ?? null;
  useEffect(() => {
    if (!open) return;
    setMessage(null);
    setForm(formOf(editingRef.current));
  }, [open, editingId]);

  const update = (patch: Partial<ProductForm>) => setForm((current) => ({ ...current, ...patch }));
  const text = (field: keyof ProductForm) => ({
    value: form[field] as string,
    onChange: (event: { target: { value: string } }) => update({ [field]: event.target.value }),
  });

  const chooseImage = async () => {
    try {
      const stored = await pickAttachment('image');
      if (stored !== null) update({ imagePath: stored });
    } catch (error) {
      console.error('image select failed', error);
      showToast('error', '画像の読み込みに失敗しました');
    }
  };

  const save = () => {
    const input = {
      productId: form.productId.trim(),
      sku: form.sku.trim(),
      name: form.name.trim(),
      category: form.category.trim(),
      variation: form.variation.trim(),
      size: form.size.trim(),
      color: form.color.trim(),
      price: readNumberBox(form.price),
      memo: form.memo,
      saleStartDate: form.saleStartDate || null,
      saleEndDate: form.saleEndDate || null,
      costMethod: form.costMethod,
      breakEvenInitialCost: readNumberBox(form.breakEvenInitialCost),
      imagePath: form.imagePath,
      isActive: form.isActive,
    };
    return saveProduct({ input, id: editing?.id }, () => {
      showToast('success', editing ? '商品を更新しました' : '商品を登録しました', input.name);
      onClose();
    });
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      onEnter={busy ? undefined : () => void save()}
      wide
      title={editing ? '商品を編集' : '＋ 商品追加'}
      description="商品情報を登録します。原価とロットは商品ページから登録できます。"
    >
      <div className="grid grid-cols-3 gap-4">
        <Field label="商品名">
          <Input data-autofocus placeholder="VELMORA Logo Tee" {...text('name')} />
        </Field>
        <Field label="商品ID">
          <Input placeholder="P-001" {...text('productId')} />
        </Field>
        <Field label="SKU">
          <Input placeholder="VEL-TEE-001" {...text('sku')} />
        </Field>
        <Field label="カテゴリー">
          <Input placeholder="Tシャツ" {...text('category')} />
        </Field>
        <Field label="バリエーション">
          <Input placeholder="定番" {...text('variation')} />
        </Field>
        <Field label="サイズ">
          <Input placeholder="M" {...text('size')} />
        </Field>
        <Field label="カラー">
          <Input placeholder="Black" {...text('color')} />
        </Field>
        <Field label="販売価格 (円)">
          <Input type="number" min={0} placeholder="8800" {...text('price')} />
        </Field>
        <Field label="原価の計算方法">
          <Select value={form.costMethod} onChange={(e) => update({ costMethod: e.target.value as CostMethod })}>
            {COST_METHOD_ORDER.map((method) => (
              <option key={method} value={method}>
                {COST_METHOD_LABELS[method]}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="開発・初期費用 (円)" hint="損益分岐点の計算に使います">
          <Input type="number" min={0} placeholder="100000" {...text('breakEvenInitialCost')} />
        </Field>
        <Field label="販売開始日">
          <Input type="date" {...text('saleStartDate')} />
        </Field>
        <Field label="販売終了日">
          <Input type="date" {...text('saleEndDate')} />
        </Field>
        <Field label="有効 / 無効">
          <Select value={form.isActive ? '1' : '0'} onChange={(e) => update({ isActive: e.target.value === '1' })}>
            <option value="1">有効</option>
            <option value="0">無効</option>
          </Select>
        </Field>
      </div>

      <FieldGroup label="商品画像" className="mt-4">
        <div className="flex items-center gap-4">
          <ImagePreview path={form.imagePath} alt="商品画像" className="h-24 w-24" />
          <Button variant="outline" size="sm" onClick={() => void chooseImage()}>
            <ImagePlus />
            {form.imagePath ? '画像を変更' : '画像を選択'}
          </Button>
        </div>
      </FieldGroup>
      <Field label="メモ" className="mt-4">
        <Textarea rows={2} placeholder="商品の特徴や備考" {...text('memo')} />
      </Field>

      <FormMessage message={message} />
      <DialogFooter
        summary={<span className="tabular-nums">{`販売価格: ${formatYen(readNumberBox(form.price))}`}</span>}
      >
        <Button variant="ghost" onClick={onClose}>
          キャンセル
        </Button>
        <Button onClick={() => void save()} disabled={busy}>
          {busy ? '保存中…' : editing ? '保存' : '登録'}
        </Button>
      </DialogFooter>
    </Modal>
  );
}
