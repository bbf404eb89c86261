// Other screens ask for the product form through application events: the
// barcode pipeline for a code nobody carries yet, a button anywhere for a new
// product. The shell listens for the whole session.

import { subscribe } from '../host/events';
import { navigate } from '../host/navigation';

export const OPEN_PRODUCT_FORM = 'open-product-modal';
export const OPEN_PRODUCT_FORM_WITH_CODE = 'open-add-product-barcode';

export function listenForProductForms(): () => void {
  const stopNew = subscribe(OPEN_PRODUCT_FORM, () => navigate('/inventory/new'));
  const stopWithCode = subscribe(OPEN_PRODUCT_FORM_WITH_CODE, (code) => {
    const text = typeof code === 'string' ? code.trim() : '';
    navigate(text ? `/inventory/new?barcode=${encodeURIComponent(text)}` : '/inventory/new');
  });
  return () => {
    stopNew();
    stopWithCode();
  };
}
