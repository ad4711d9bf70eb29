import { expect, it } from 'vitest';
import { COST_METHOD_LABELS, DRAW_KIND_LABELS, ORDER_STATUS_LABELS, SALES_CHANNELS } from './vocabulary';

it('offers the codes and choices of the shared document in its order', () => {
  expect(Object.keys(ORDER_STATUS_LABELS)).toEqual(['pending', 'paid', 'refunded', 'cancelled']);
  expect(SALES_CHANNELS).toEqual(['Shopify', 'Instagram', '手売り', 'イベント', 'その他']);
  expect(COST_METHOD_LABELS.both).toBe('項目 + ロット平均');
  expect(DRAW_KIND_LABELS.draw).toBe('ねん出（引出）');
});
