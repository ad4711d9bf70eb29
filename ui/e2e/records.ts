/** Input of `repository.createProduct`: every field at its empty value, then `fields`. */
export function productInput(fields: { name: string; price: number } & Record<string, unknown>) {
  return {
    productId: '',
    sku: '',
    category: '',
    variation: '',
    size: '',
    color: '',
    imagePath: '',
    memo: '',
    saleStartDate: null,
    saleEndDate: null,
    costMethod: 'per_unit',
    breakEvenInitialCost: 0,
    ...fields,
  };
}
