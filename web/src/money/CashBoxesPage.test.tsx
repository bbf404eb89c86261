import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandError } from '../host/bridge';
import { answerWith, callsOf, choose, fieldError, formError, pageUnderTest, press, pressEnter, typeInto, type Handler } from '../ui/page_test_support';
import CashBoxesPage from './CashBoxesPage';
import type { MovementRow, Treasury } from './treasuries';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', async (actual) => ({ ...(await actual<typeof import('../host/bridge')>()), invoke: bridge.invoke }));

const page = pageUnderTest();

const TREASURIES: Treasury[] = [
  { id: 1, name: 'الصندوق الرئيسي', type: 'cash', balance: 1500.5, isActive: true, isOfficial: true, isMain: true },
  { id: 2, name: 'حساب البنك', type: 'bank', balance: -200, iban: 'SY12 3456', isActive: true },
  { id: 3, name: 'خزنة قديمة', type: 'safe', balance: 300, isActive: false },
  { id: 4, name: 'محفظة شام', type: 'wallet', balance: 1000 },
];

const PENDING = { id: 9, shiftId: 41, shiftUserName: 'ليلى', fromTreasuryId: 1, toTreasuryId: 2, fromName: 'الصندوق الرئيسي', toName: 'حساب البنك', amount: 750, closedAt: '2026-12-15T18:00:00.000Z', status: 'pending' };


const calls = (command: string) => callsOf(bridge.invoke, command);
const messages = page.messages;
const text = (selector: string) => page.container.querySelector(selector)?.textContent ?? null;
const shownIds = () => [...page.container.querySelectorAll('[data-treasury]')].map((row) => Number(row.getAttribute('data-treasury')));
const dialog = () => page.container.querySelector<HTMLElement>('[role="dialog"]');

function core(handlers: Record<string, Handler>) {
  answerWith(bridge.invoke, {
    'treasuries.list': () => ({ treasuries: TREASURIES, isAdmin: true, currency: 'ل.س' }),
    'pendingTransfers.list': () => ({ transfers: [] }),
    ...handlers,
  });
}

async function show(subPath = '', handlers: Record<string, Handler> = {}) {
  core(handlers);
  page.show(<CashBoxesPage moduleKey="cash_boxes" subPath={subPath} />);
  await vi.waitFor(() => expect(page.container.querySelector('[role="status"]')).toBeNull());
}

function rowAction(id: number, label: string) {
  const button = page.container.querySelector<HTMLButtonElement>(`[data-treasury="${id}"] button[aria-label="${label}"]`);
  if (!button) throw new Error(`no ${label} on ${id}`);
  act(() => button.click());
}

function pressTestId(testId: string) {
  act(() => page.container.querySelector<HTMLButtonElement>(`[data-testid="${testId}"]`)!.click());
}

afterEach(() => {
  bridge.invoke.mockReset();
});

describe('treasury list', () => {
  it.each([
    ['the default shows the active ones', {}, [1, 2, 4], ['3', '2,500.50 ل.س', '200.00 ل.س', '2,300.50 ل.س']],
    ['disabled only', { '#filter-status': 'inactive' }, [3], ['1', '300.00 ل.س', '0.00 ل.س', '300.00 ل.س']],
    ['bank among all', { '#filter-status': 'all', '#filter-type': 'bank' }, [2], ['1', '0.00 ل.س', '200.00 ل.س', '-200.00 ل.س']],
    ['official only', { '#filter-official': 'official' }, [1], ['1', '1,500.50 ل.س', '0.00 ل.س', '1,500.50 ل.س']],
  ])('filters: %s, and the cards add up what is shown', async (_, choices, ids, cards) => {
    await show();
    for (const [selector, value] of Object.entries(choices)) choose(page.container, selector, value);
    expect(shownIds()).toEqual(ids);
    expect(['count', 'positive', 'negative', 'net'].map((card) => text(`[data-testid="total-${card}"] strong`))).toEqual(cards);
  });

  it('searches by name or IBAN and shows balances with their sign colour', async () => {
    await show();
    typeInto(page.container, 'input[type="search"]', 'sy12');
    expect(shownIds()).toEqual([2]);
    const balance = page.container.querySelector('[data-treasury="2"] [data-testid="treasury-balance"] .treasury-amount')!;
    expect(balance.textContent).toBe('-200.00 ل.س');
    expect(balance.classList.contains('treasury-negative')).toBe(true);
  });

  it('sums the footer per currency, the first chip chosen', async () => {
    const mixed = TREASURIES.map((treasury) => (treasury.id === 4 ? { ...treasury, currency: '$' } : treasury));
    await show('', { 'treasuries.list': () => ({ treasuries: mixed, isAdmin: true, currency: 'ل.س' }) });
    const footer = () => page.container.querySelector<HTMLElement>('[data-testid="currency-totals"]')!;
    const chips = () => [...footer().querySelectorAll('button')].map((chip) => [chip.textContent, chip.getAttribute('aria-pressed')]);
    const sums = () => [...footer().querySelectorAll('dd')].map((sum) => sum.textContent);
    expect(chips()).toEqual([['$ 1', 'true'], ['ل.س 2', 'false']]);
    expect(sums()).toEqual(['1,000.00 $', '0.00 $', '1,000.00 $']);
    act(() => footer().querySelectorAll('button')[1].click());
    expect(sums()).toEqual(['1,500.50 ل.س', '200.00 ل.س', '1,300.50 ل.س']);
  });

  it('offers a non-administrator only the cash type', async () => {
    await show('', { 'treasuries.list': () => ({ treasuries: [TREASURIES[0]], isAdmin: false, currency: 'ل.س' }) });
    const types = [...page.container.querySelectorAll<HTMLOptionElement>('#filter-type option')].map((option) => option.value);
    expect(types).toEqual(['all', 'cash']);
    expect(page.container.querySelector('[data-testid="pending-transfers"]')).toBeNull();
    expect(calls('pendingTransfers.list')).toEqual([]);
  });

  it('shows the empty state when there is no treasury', async () => {
    await show('', { 'treasuries.list': () => ({ treasuries: [], isAdmin: true, currency: 'ل.س' }) });
    expect(page.container.textContent).toContain('لا صناديق بعد');
    expect(page.container.textContent).toContain('أضف أول صندوق نقدي — فيزيائي أو بنكي.');
  });

  it.each([
    [{ allowed: false, reason: 'open_session' }, 'تعطيل الصندوق', 'مرتبط بـ جلسة إقفال مفتوحة.', 'treasuries.deactivate', 'عُطّل الصندوق'],
    [{ allowed: false, reason: 'movements' }, 'تعطيل الصندوق', 'مرتبط بـ حركات مسجّلة.', 'treasuries.deactivate', 'عُطّل الصندوق'],
    [{ allowed: true }, 'حذف الصندوق', 'سيُحذف «حساب البنك» نهائياً. لا حركات مرتبطة به.', 'treasuries.delete', 'حُذف الصندوق'],
  ])('delete asks first: %j', async (check, title, sentence, command, done) => {
    await show('', { 'treasuries.canDelete': () => check, [command]: () => ({}) });
    rowAction(2, 'حذف');
    await vi.waitFor(() => expect(dialog()?.querySelector('h2')?.textContent).toBe(title));
    expect(text('[data-testid="delete-text"]')).toContain(sentence);
    expect(calls(command)).toEqual([]);
    pressTestId('delete-confirm');
    await vi.waitFor(() => expect(messages()).toEqual([['success', done]]));
    expect(calls(command)).toEqual([{ id: 2 }]);
  });
});

describe('cash dialogs', () => {
  // The core reads the typed text and decides; the dialog previews and shows
  // the core's refusal inside itself, beside the amount.
  it('sends the typed amount, shows the core refusal in the dialog and previews the balance after', async () => {
    await show('', {
      'treasuries.deposit': ({ amount }) => {
        throw new CommandError(`قيمة «المبلغ» ليست رقماً صالحاً: ${String(amount)}`, 'invalid_number', 'amount');
      },
      'treasuries.withdraw': ({ amount }) => {
        if (amount === '1600') throw new CommandError('الرصيد غير كافٍ في الصندوق', 'refused');
        return {};
      },
    });
    rowAction(1, 'إيداع');
    expect(document.activeElement).toBe(page.container.querySelector('#cash-move-amount'));
    for (const bad of ['abc', '0', '-5']) {
      typeInto(page.container, '#cash-move-amount', bad);
      expect(dialog()!.textContent).not.toContain('الرصيد بعد العملية');
      pressTestId('cash-move-save');
      await vi.waitFor(() => expect(fieldError(dialog()!, '#cash-move-amount')).toBe(`قيمة «المبلغ» ليست رقماً صالحاً: ${bad}`));
      expect(document.activeElement).toBe(page.container.querySelector('#cash-move-amount'));
    }
    expect(messages()).toEqual([]);
    typeInto(page.container, '#cash-move-amount', '٤٩٩٫٥');
    expect(text('[data-testid="balance-after"]')).toBe('2,000.00 ل.س');

    press(dialog()!.querySelector('[role="group"]')!, 'سحب');
    expect(text('[data-testid="balance-after"]')).toBe('1,001.00 ل.س');
    typeInto(page.container, '#cash-move-amount', '1600');
    expect(dialog()!.querySelector('[data-testid="balance-after"] .treasury-negative')?.textContent).toBe('-99.50 ل.س');
    pressEnter(page.container, '#cash-move-amount');
    await vi.waitFor(() => expect(formError(dialog()!)).toBe('الرصيد غير كافٍ في الصندوق'));
    expect(dialog()).not.toBeNull();

    typeInto(page.container, '#cash-move-amount', '1,500.5');
    expect(formError(dialog()!)).toBeNull();
    pressTestId('cash-move-save');
    await vi.waitFor(() => expect(messages()).toEqual([['success', 'تم السحب بنجاح']]));
    expect(calls('treasuries.withdraw').at(-1)).toEqual({
      id: 1,
      amount: '1,500.5',
      description: 'سحب',
      requestKey: expect.stringMatching(/^[0-9a-f]{32}$/),
    });
  });

  it('offers only the other active treasuries as destinations', async () => {
    await show();
    rowAction(1, 'تحويل');
    const options = [...page.container.querySelectorAll<HTMLOptionElement>('#transfer-to option')].map((option) => option.value);
    expect(options).toEqual(['', '2', '4']);
  });

  it('says so when no other treasury can receive a transfer', async () => {
    await show('', {
      'treasuries.list': () => ({ treasuries: [TREASURIES[0], TREASURIES[2]], isAdmin: true, currency: 'ل.س' }),
    });
    rowAction(1, 'تحويل');
    expect(text('[data-testid="transfer-none"]')).toBe('لا يوجد صندوق آخر متاح للتحويل');
    expect(page.container.querySelector('#transfer-to')).toBeNull();
    expect(page.container.querySelector<HTMLButtonElement>('[data-testid="transfer-save"]')!.disabled).toBe(true);
  });
});

describe('pending shift transfers', () => {
  async function openExecute(execute: Handler) {
    await show('', { 'pendingTransfers.list': () => ({ transfers: [PENDING] }), 'pendingTransfers.execute': execute });
    await vi.waitFor(() => expect(page.container.querySelector('[data-transfer="9"]')).not.toBeNull());
    press(page.container.querySelector('[data-transfer="9"]')!, 'تنفيذ');
    expect(dialog()!.querySelector('h2')!.textContent).toBe('تنفيذ تحويل الوردية');
  }

  it('warns while the amount differs from the expected one and sends what was typed', async () => {
    await openExecute(() => ({ transfer: { ...PENDING, status: 'modified' } }));
    expect(page.container.querySelector<HTMLInputElement>('#execute-amount')!.value).toBe('750');
    expect(page.container.querySelector('[data-testid="execute-differs"]')).toBeNull();
    typeInto(page.container, '#execute-amount', '700');
    expect(text('[data-testid="execute-differs"]')).toBe('يختلف عن المتوقّع — سيُسجَّل كتحويل معدَّل');
    typeInto(page.container, '#execute-amount', '750.00');
    expect(page.container.querySelector('[data-testid="execute-differs"]')).toBeNull();
    typeInto(page.container, '#execute-amount', '700');
    pressTestId('execute-save');
    await vi.waitFor(() => expect(messages()).toEqual([['success', 'نُفّذ التحويل وأُغلقت الوردية']]));
    expect(calls('pendingTransfers.execute')).toEqual([{ id: 9, amount: '700' }]);
  });

  it.each([
    ['the message as it is', 'الرصيد غير كافٍ في الصندوق المصدر', 'الرصيد غير كافٍ في الصندوق المصدر'],
    ['the fallback for an empty message', '', 'تعذّر تنفيذ التحويل'],
  ])('a refused execution shows %s inside the dialog', async (_, error, shown) => {
    await openExecute(() => {
      throw new CommandError(error, 'refused');
    });
    pressTestId('execute-save');
    await vi.waitFor(() => expect(formError(dialog()!)).toBe(shown));
    expect(messages()).toEqual([]);
    expect(dialog()).not.toBeNull();
  });
});

describe('treasury page', () => {
  it.each([
    ['forbidden', 'الخزائن والحسابات البنكية متاحة للمدير فقط.'],
    ['not_found', 'هذا الصندوق غير موجود'],
  ])('shows the refusal coded %s', async (code, shown) => {
    await show('7', {
      'treasuries.get': () => {
        throw new CommandError('any wording', code);
      },
    });
    expect(calls('treasuries.get')).toEqual([{ id: 7 }]);
    expect(page.container.textContent).toContain(shown);
  });

  it('searches the movements by title, document number and staff, 25 rows a page', async () => {
    const rows: MovementRow[] = Array.from({ length: 30 }, (_, i) => ({
      kind: i % 3 === 0 ? 'shift' : 'treasury',
      id: i + 1,
      date: '2026-12-15T10:00:00.000Z',
      title: i === 4 ? 'دفعة من العميل: سامر' : '',
      source: i % 3 === 0 ? 'وردية' : 'خزينة',
      staff: i === 7 ? 'Rami' : 'Manager',
      direction: 'in',
      amount: 10,
      documentNo: i === 10 ? 'CARD-77' : undefined,
    }));
    const detail = {
      treasury: TREASURIES[0],
      isMain: true,
      aggregates: { totalIn: 300, totalOut: 0, net: 300, balancesByPaymentMethod: {}, salesCount: 0, salesAmount: 0, txnCount: 20 },
      rows,
      trend: [],
      distribution: [],
      sessionSummary: { count: 0, lastBalance: null, status: null },
    };
    await show('1', { 'treasuries.get': () => detail });
    const visible = () => [...page.container.querySelectorAll('[data-row]')].map((row) => row.getAttribute('data-row'));
    expect(visible()).toHaveLength(25);
    expect(text('[data-testid="page-of"]')).toBe('صفحة 1 من 2');
    expect(text('[data-testid="current-balance"] strong')).toBe('1,500.50 ل.س');

    for (const [needle, found] of [
      ['  سامر ', ['treasury-5']],
      ['card-77', ['treasury-11']],
      ['rami', ['treasury-8']],
      ['حركة وردية', rows.filter((row) => row.kind === 'shift').map((row) => `shift-${row.id}`)],
    ] as const) {
      typeInto(page.container, 'input[type="search"]', needle);
      expect(visible()).toEqual(found);
    }
  });
});

describe('cash sessions', () => {
  const SESSIONS = [
    { id: 3, treasuryId: 1, openedAt: '2026-12-16T09:00:00.000Z', openedBy: 'Manager', status: 'open', openingBalance: 1000 },
    {
      id: 2,
      treasuryId: 1,
      openedAt: '2026-12-15T09:00:00.000Z',
      status: 'closed',
      openingBalance: 900,
      expectedBalance: 1000,
      countedBalance: 1000,
      difference: 0,
      isReconciled: true,
    },
  ];

  it('closes the open session with the counted text the core accepts', async () => {
    await show('1/sessions', {
      'cashSessions.list': () => ({ treasury: TREASURIES[0], sessions: SESSIONS }),
      'cashSessions.close': ({ counted }) => {
        if (counted !== '٠') throw new CommandError('قيمة «المبلغ المعدود» ليست رقماً صالحاً', 'invalid_number', 'counted');
        return {};
      },
    });
    expect(calls('cashSessions.list')).toEqual([{ treasuryId: 1 }]);
    expect(page.container.querySelector('h1')!.textContent).toBe('تقارير نهاية اليوم — الصندوق الرئيسي');
    expect(page.container.textContent).not.toContain('فتح جلسة');
    press(page.container.querySelector('[data-session="3"]')!, 'إغلاق');
    typeInto(page.container, '#session-counted', 'عشرون');
    pressTestId('close-session-save');
    await vi.waitFor(() => expect(fieldError(dialog()!, '#session-counted')).toBe('قيمة «المبلغ المعدود» ليست رقماً صالحاً'));
    typeInto(page.container, '#session-counted', '٠');
    pressTestId('close-session-save');
    await vi.waitFor(() => expect(messages()).toEqual([['success', 'تم إغلاق الجلسة']]));
    expect(calls('cashSessions.close')).toEqual([
      { sessionId: 3, counted: 'عشرون' },
      { sessionId: 3, counted: '٠' },
    ]);
  });

  it('shows an already open session as the core says it', async () => {
    await show('1/sessions', {
      'cashSessions.list': () => ({ treasury: TREASURIES[0], sessions: [SESSIONS[1]] }),
      'cashSessions.open': () => {
        throw new CommandError('توجد جلسة مفتوحة بالفعل لهذا الصندوق', 'refused');
      },
    });
    press(page.container, 'فتح جلسة');
    await vi.waitFor(() => expect(messages()).toEqual([['error', 'توجد جلسة مفتوحة بالفعل لهذا الصندوق']]));
  });
});
