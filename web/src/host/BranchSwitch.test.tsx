import { describe, expect, it, vi } from 'vitest';
import { choose, pageUnderTest } from '../ui/page_test_support';
import { BranchSwitch, offersBranchSwitch, type BranchChoice } from './BranchSwitch';

const page = pageUnderTest();

const TWO_BRANCHES: BranchChoice = {
  isAdmin: true,
  deviceBranchId: 1,
  branches: [
    { id: 1, name: 'الرئيسي' },
    { id: 2, name: 'الميدان' },
  ],
};

describe('branch switch', () => {
  it.each([
    [TWO_BRANCHES, true],
    [{ ...TWO_BRANCHES, isAdmin: false }, false],
    [{ ...TWO_BRANCHES, branches: TWO_BRANCHES.branches.slice(0, 1) }, false],
    [null, false],
  ])('is offered for %j: %s', (choice, offered) => {
    expect(offersBranchSwitch(choice)).toBe(offered);
  });

  describe('in the header', () => {
    function select(): HTMLSelectElement | null {
      return page.container.querySelector('[data-testid="branch-switch"]');
    }

    it('moves the device to the chosen branch and reloads; the current branch changes nothing', async () => {
      const calls: [string, unknown][] = [];
      const ask = (async (command: string, args?: object) => {
        calls.push([command, args]);
        return command === 'session.branches' ? TWO_BRANCHES : { deviceBranchId: 2 };
      }) as never;
      const reload = vi.fn();
      page.show(<BranchSwitch onFailure={() => {}} ask={ask} reload={reload} />);
      await vi.waitFor(() => expect(select()).not.toBeNull());

      choose(page.container, '[data-testid="branch-switch"]', '1');
      expect(calls).toEqual([['session.branches', undefined]]);

      choose(page.container, '[data-testid="branch-switch"]', '2');
      await vi.waitFor(() => expect(reload).toHaveBeenCalledOnce());
      expect(calls[1]).toEqual(['session.switchBranch', { branchId: 2 }]);
    });

    it('reports a refused switch and stays', async () => {
      const onFailure = vi.fn();
      const reload = vi.fn();
      const ask = (async (command: string) => {
        if (command === 'session.branches') return TWO_BRANCHES;
        throw new Error('تغيير فرع الجهاز متاح لمدير المتجر فقط');
      }) as never;
      page.show(<BranchSwitch onFailure={onFailure} ask={ask} reload={reload} />);
      await vi.waitFor(() => expect(select()).not.toBeNull());
      choose(page.container, '[data-testid="branch-switch"]', '2');
      await vi.waitFor(() => expect(onFailure).toHaveBeenCalledOnce());
      expect(reload).not.toHaveBeenCalled();
    });
  });
});
