import { afterEach, expect, it, vi } from 'vitest';
import { publish } from '../host/events';
import { listenForProductForms, OPEN_PRODUCT_FORM, OPEN_PRODUCT_FORM_WITH_CODE } from './product_events';

const navigation = vi.hoisted(() => ({ navigate: vi.fn() }));
vi.mock('../host/navigation', () => navigation);

afterEach(() => navigation.navigate.mockReset());

it('opens the product form, with the unknown code when one is given, while listening', () => {
  const stop = listenForProductForms();
  publish(OPEN_PRODUCT_FORM);
  publish(OPEN_PRODUCT_FORM_WITH_CODE, ' 62 91/4 ');
  stop();
  publish(OPEN_PRODUCT_FORM);
  expect(navigation.navigate.mock.calls).toEqual([['/inventory/new'], ['/inventory/new?barcode=62%2091%2F4']]);
});
