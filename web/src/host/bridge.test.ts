import { afterEach, describe, expect, it, vi } from 'vitest';
import { COMMAND_URL, invoke } from './bridge';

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
    [400, '{"error":"الكمية يجب أن تكون موجبة"}', 'الكمية يجب أن تكون موجبة'],
    [403, '{"error":"رمز الجلسة غير صالح"}', 'رمز الجلسة غير صالح'],
    [404, '{"error":"أمر غير معروف"}', 'أمر غير معروف'],
  ])('rejects HTTP %d with the Arabic error', async (status, body, message) => {
    serveReply(status, body);
    await expect(invoke('x')).rejects.toThrow(new Error(message));
  });

  it.each([
    ['not JSON', 'Internal Server Error'],
    ['no result', '{"ok":true}'],
  ])('rejects an answer that is %s with an Arabic message', async (_, body) => {
    serveReply(500, body);
    await expect(invoke('x')).rejects.toThrow(/البرنامج/);
  });

  it('rejects with an Arabic message when the server cannot be reached', async () => {
    vi.stubGlobal('fetch', vi.fn().mockRejectedValue(new TypeError('Failed to fetch')));
    await expect(invoke('x')).rejects.toThrow(/تعذّر الاتصال بالبرنامج/);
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
    await expect(invoke('x')).rejects.toThrow('لا توجد صلاحية');
  });
});
