import { afterEach, describe, expect, it, vi } from 'vitest';
import { installDictionaries } from '../i18n/translate';
import { COMMAND_URL, CommandError, errorCode, invoke } from './bridge';

function serveReply(status: number, body: string) {
  const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.webkit;
  document.head.querySelectorAll('meta[name="kaveno-token"]').forEach((meta) => meta.remove());
});

describe('invoke in serve mode', () => {
  it('posts the command with the page token and returns the result', async () => {
    document.head.insertAdjacentHTML('beforeend', '<meta name="kaveno-token" content="tok-123">');
    const fetchMock = serveReply(200, JSON.stringify({ result: { exists: true, n: 0 } }));
    await expect(invoke('purchases.exists', { id: 7 })).resolves.toEqual({ exists: true, n: 0 });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(COMMAND_URL);
    expect(init.method).toBe('POST');
    expect(init.headers).toMatchObject({ 'Content-Type': 'application/json', 'X-Kaveno-Token': 'tok-123' });
    expect(JSON.parse(init.body as string)).toEqual({ command: 'purchases.exists', args: { id: 7 } });
  });

  it('sends empty arguments as an object', async () => {
    const fetchMock = serveReply(200, '{"result":null}');
    await expect(invoke('session.current')).resolves.toBeNull();
    expect(JSON.parse(fetchMock.mock.calls[0][1].body as string)).toEqual({ command: 'session.current', args: {} });
  });

  it.each([
    [400, '{"error":"الكمية يجب أن تكون موجبة","code":"not_positive","field":"quantity"}', 'الكمية يجب أن تكون موجبة', 'not_positive', 'quantity'],
    [403, '{"error":"رمز الجلسة غير صالح","code":"forbidden"}', 'رمز الجلسة غير صالح', 'forbidden', undefined],
    [404, '{"error":"أمر غير معروف"}', 'أمر غير معروف', 'refused', undefined],
  ])('rejects HTTP %d with the Arabic error, its code and its field', async (status, body, message, code, field) => {
    serveReply(status, body);
    const refusal = await invoke('session.current').catch((error: unknown) => error);
    expect(refusal).toBeInstanceOf(CommandError);
    expect(refusal).toMatchObject({ message, code, field });
    expect(errorCode(refusal)).toBe(code);
  });

  it('translates a message with blanks by its template, the values too', async () => {
    installDictionaries([{ 'قيمة «{label}» ليست رقماً صالحاً': '«{label}» is not a valid number', 'المبلغ': 'Amount' }]);
    try {
      serveReply(400, JSON.stringify({
        error: 'قيمة «المبلغ» ليست رقماً صالحاً',
        code: 'invalid_number',
        field: 'amount',
        template: 'قيمة «{label}» ليست رقماً صالحاً',
        values: { label: 'المبلغ' },
      }));
      await expect(invoke('session.current')).rejects.toMatchObject({ message: '«Amount» is not a valid number', code: 'invalid_number', field: 'amount' });
    } finally {
      installDictionaries(null);
    }
  });

  it.each([
    ['not JSON', 'Internal Server Error'],
    ['no result', '{"ok":true}'],
  ])('rejects an answer that is %s with an Arabic message', async (_, body) => {
    serveReply(500, body);
    await expect(invoke('session.current')).rejects.toThrow(/البرنامج/);
  });

  it('rejects with an Arabic message when the server cannot be reached', async () => {
    vi.stubGlobal('fetch', vi.fn().mockRejectedValue(new TypeError('Failed to fetch')));
    await expect(invoke('session.current')).rejects.toThrow(/تعذّر الاتصال بالبرنامج/);
  });
});

describe('invoke inside the desktop host', () => {
  it('uses the script message handler with the page token and never the network', async () => {
    document.head.insertAdjacentHTML('beforeend', '<meta name="kaveno-token" content="desk-9">');
    const postMessage = vi.fn(async () => '{"result":"0.1.25"}');
    window.webkit = { messageHandlers: { kaveno: { postMessage } } };
    const fetchMock = serveReply(200, '{"result":"wrong"}');
    await expect(invoke('plugin:app|version')).resolves.toBe('0.1.25');
    expect(postMessage).toHaveBeenCalledWith({ command: 'plugin:app|version', args: {}, token: 'desk-9' });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('rejects with the error the host answered', async () => {
    window.webkit = { messageHandlers: { kaveno: { postMessage: async () => '{"error":"لا توجد صلاحية"}' } } };
    await expect(invoke('session.current')).rejects.toThrow('لا توجد صلاحية');
  });
});
