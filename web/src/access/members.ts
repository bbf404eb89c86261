// The store's members as the core lists them, and the words the screens use
// for their roles.

import { invoke } from '../host/bridge';

// The id goes back to the core exactly as it came.
export type MemberId = string | number;

export type Member = {
  id: MemberId;
  name: string;
  email: string;
  role: string;
  isActive: boolean;
  branchLocalId: number | null;
  authUserId: string;
  isSelf: boolean;
};

export type Branch = { id: number; name: string };

// The roles an administrator can give; owners and admins are set by the cloud.
export const MEMBER_ROLES = [
  { role: 'staff', label: 'موظف' },
  { role: 'manager', label: 'مدير فرع' },
] as const;

export function isAdministratorRole(role: string): boolean {
  return role === 'owner' || role === 'admin';
}

export function roleLabel(role: string): string {
  return MEMBER_ROLES.find((entry) => entry.role === role)?.label ?? role;
}

function memberOf(value: unknown): Member | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' && typeof v.id !== 'number') return null;
  return {
    id: v.id,
    name: typeof v.name === 'string' ? v.name : '',
    email: typeof v.email === 'string' ? v.email : '',
    role: typeof v.role === 'string' ? v.role : '',
    isActive: v.isActive !== false,
    branchLocalId: typeof v.branchLocalId === 'number' ? v.branchLocalId : null,
    authUserId: typeof v.authUserId === 'string' ? v.authUserId : '',
    isSelf: v.isSelf === true,
  };
}

export async function listMembers(): Promise<Member[]> {
  const answer = await invoke<{ members?: unknown }>('members.list');
  const list = Array.isArray(answer?.members) ? answer.members : [];
  return list.map(memberOf).filter((member): member is Member => member !== null);
}

export async function listBranches(): Promise<Branch[]> {
  try {
    const answer = await invoke<{ branches?: Branch[] }>('session.branches');
    return Array.isArray(answer?.branches) ? answer.branches : [];
  } catch {
    // Without branches the choices only offer "no branch".
    return [];
  }
}

export type MemberChange = { role: string } | { branchLocalId: number | null } | { isActive: boolean };

// The core's message for the change, to show as it is.
export async function changeMember(memberId: MemberId, change: MemberChange): Promise<string> {
  const answer = await invoke<{ message?: string }>('members.update', { memberId, ...change });
  return answer?.message ?? '';
}

export async function removeMember(memberId: MemberId): Promise<string> {
  const answer = await invoke<{ message?: string }>('members.remove', { memberId });
  return answer?.message ?? '';
}
